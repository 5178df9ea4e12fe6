#include "Model.hpp"
#include <algorithm>
#include <cerrno>
#include <array>
#include <cmath>
#include <istream>
#include <map>
#include <new>
#include <numbers>
#include <span>
#include <streambuf>
#include <string_view>
#include <tuple>
#include <tiny_obj_loader.h>
#include "../Core/Log.hpp"
#include "../Foundation/BinaryReader.hpp"
#include "../Foundation/FileSystem.hpp"

namespace tvl
{
	namespace
	{
		// A file's bytes as a stream for the library, read through the engine's reader so that a read the
		// system fails is told from the end of the file: the stream ends there, and the reader keeps the
		// failure (and has logged it).
		class ReaderStreamBuf final : public std::streambuf
		{
		public:
			explicit ReaderStreamBuf(BinaryReader& reader) : m_reader(reader) {}

		protected:
			int_type underflow() override
			{
				if (gptr() < egptr())
					return traits_type::to_int_type(*gptr());
				const int64 n = m_reader.read(m_buffer, int64(sizeof m_buffer));
				if (n <= 0 || m_reader.hasReadError())
				{
					setg(m_buffer, m_buffer, m_buffer);
					return traits_type::eof();
				}
				setg(m_buffer, m_buffer, m_buffer + n);
				return traits_type::to_int_type(*gptr());
			}

			pos_type seekoff(off_type offset, std::ios_base::seekdir dir, std::ios_base::openmode which) override
			{
				int64 base = 0;
				if (dir == std::ios_base::cur)
					base = m_reader.getPos() - int64(egptr() - gptr());
				else if (dir == std::ios_base::end)
					base = m_reader.size();
				return seekpos(pos_type(off_type(base + offset)), which);
			}

			pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
			{
				if (!(which & std::ios_base::in) || !m_reader.setPos(int64(off_type(pos))))
					return pos_type(off_type(-1));
				setg(m_buffer, m_buffer, m_buffer);
				return pos;
			}

		private:
			BinaryReader& m_reader;
			char m_buffer[1 << 16];
		};

		// An existing file opened for reading; nothing is logged for a missing one, which the library's
		// own texts report.
		bool OpenExisting(BinaryReader& reader, const String& path)
		{
			return FileSystem::Exists(path) && !FileSystem::IsDirectory(path) && reader.open(path);
		}

		// MTL files beside the OBJ, found as every other engine path is (case-insensitively when the
		// exact spelling is missing); the library's own reader would split the folder at ':'.
		class MaterialFolderReader final : public tinyobj::MaterialReader
		{
		public:
			explicit MaterialFolderReader(String folder) : m_folder(std::move(folder)) {}

			bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* names,
				std::string* warn, std::string* err) override
			{
				BinaryReader reader;
				errno = 0;
				if (!OpenExisting(reader, m_folder + Unicode::FromUTF8(name)))
				{
					// A file that memory could not open is not a missing one: the model would lack its materials.
					if (errno == ENOMEM)
						throw std::bad_alloc();
					if (warn)
						*warn += "Material file [ " + name + " ] not found\n";
					return false;
				}
				ReaderStreamBuf bytes(reader);
				std::istream file(&bytes);
				// A failed allocation inside the stream must not pass for the file's end.
				file.exceptions(std::ios::badbit);
				tinyobj::LoadMtl(names, materials, &file, warn, err);
				m_failed = m_failed || reader.hasReadError();
				return true;
			}

			// A material file's reading failed part-way: its materials are not all there.
			bool failed() const { return m_failed; }

		private:
			String m_folder;
			bool m_failed = false;
		};

		// The library's messages come as lines ended by newlines: one log line each.
		void LogLines(LogLevel level, const std::string& text)
		{
			std::size_t begin = 0;
			while (begin < text.size())
			{
				std::size_t end = text.find('\n', begin);
				if (end == std::string::npos)
					end = text.size();
				std::string line = text.substr(begin, end - begin);
				while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
					line.pop_back();
				if (!line.empty())
					Log(level, Unicode::FromUTF8(line));
				begin = end + 1;
			}
		}

		ColorF ToColor(const tinyobj::real_t* c)
		{
			return ColorF(c[0], c[1], c[2], 1.0);
		}

		Material ToMaterial(const tinyobj::material_t& m, const String& folder)
		{
			auto path = [&](const std::string& name) { return name.empty() ? String() : folder + Unicode::FromUTF8(name); };
			Material material;
			material.ambient = ToColor(m.ambient);
			material.diffuse = ToColor(m.diffuse);
			material.specular = ToColor(m.specular);
			material.transmittance = ToColor(m.transmittance);
			material.emission = ToColor(m.emission);
			material.shininess = float(m.shininess);
			material.ior = float(m.ior);
			material.dissolve = float(m.dissolve);
			material.illum = m.illum;
			material.name = Unicode::FromUTF8(m.name);
			material.ambientTexture = path(m.ambient_texname);
			material.diffuseTexture = path(m.diffuse_texname);
			material.specularTexture = path(m.specular_texname);
			material.normalTexture = path(m.normal_texname);
			return material;
		}

		// Splitting a polygon into triangles takes time growing with the square of its corners. Real
		// polygons have hundreds of corners at most.
		constexpr std::size_t MaxFaceCorners = 4096;

		// A face the library reads whose corner count does not fit the byte it keeps the count in: its number
		// among the faces of three corners or more, in file order, and its corners.
		struct LargeFace
		{
			std::size_t face;
			std::size_t corners;
		};

		// The corners of a face line, 0 for any other line. Corners are separated as the library separates
		// them: by spaces and tabs.
		std::size_t FaceCorners(std::string_view line)
		{
			const auto blank = [](char c) { return c == ' ' || c == '\t'; };
			std::size_t at = 0;
			while (at < line.size() && blank(line[at]))
				++at;
			if (at + 1 >= line.size() || line[at] != 'f' || !blank(line[at + 1]))
				return 0;
			std::size_t corners = 0;
			for (++at; at < line.size(); ++at)
			{
				if (!blank(line[at]) && blank(line[at - 1]))
					++corners;
			}
			return corners;
		}

		// False, logged, when a face line of the file has more corners than that. Lines end where the
		// library ends them (at "\n", "\r\n" or a lone "\r", and a NUL ends what it reads of one), so the
		// faces listed are the ones it reads.
		bool ScanFaces(std::istream& file, std::vector<LargeFace>& large)
		{
			std::string chunk;
			std::size_t number = 0, faces = 0;
			while (std::getline(file, chunk))
			{
				for (std::size_t begin = 0;;)
				{
					const std::size_t end = std::min(chunk.find('\r', begin), chunk.size());
					++number;
					std::string_view line(chunk.data() + begin, end - begin);
					line = line.substr(0, line.find('\0'));
					const std::size_t corners = FaceCorners(line);
					if (corners > MaxFaceCorners)
					{
						Log(LogLevel::Fail, u"OBJ ファイル: ", number, u" 行目の面の頂点が多すぎます（", corners, u" 個、上限 ", MaxFaceCorners, u" 個）。");
						return false;
					}
					if (corners >= 3)
					{
						if (corners > 0xFF)
							large.push_back(LargeFace{ faces, corners });
						++faces;
					}
					// A "\r" that ends the chunk is the first half of "\r\n" (or ends the file).
					if (end + 1 >= chunk.size())
						break;
					begin = end + 1;
				}
			}
			file.clear();
			if (!file.seekg(0))
			{
				Log(LogLevel::Fail, u"OBJ ファイル: ファイルを先頭から読み直せません。");
				return false;
			}
			return true;
		}

		using Point = std::array<double, 3>;

		Point Minus(const Point& a, const Point& b)
		{
			return { a[0] - b[0], a[1] - b[1], a[2] - b[2] };
		}

		Point Cross(const Point& a, const Point& b)
		{
			return { a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0] };
		}

		double Dot(const Point& a, const Point& b)
		{
			return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
		}

		struct Point2
		{
			double x, y;
			bool operator==(const Point2&) const = default;
		};

		// Positive when a, b, c turn counter-clockwise.
		double Turn(const Point2& a, const Point2& b, const Point2& c)
		{
			return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
		}

		// A simple polygon that turns the same way at every corner, once around.
		bool IsConvex(const std::vector<Point2>& q)
		{
			const std::size_t n = q.size();
			double turned = 0;
			for (std::size_t k = 0; k < n; ++k)
			{
				const Point2& a = q[(k + n - 1) % n];
				const Point2& b = q[k];
				const Point2& c = q[(k + 1) % n];
				const double cross = Turn(a, b, c);
				if (!(cross > 0))
					return false;
				turned += std::atan2(cross, (b.x - a.x) * (c.x - b.x) + (b.y - a.y) * (c.y - b.y));
			}
			return std::fabs(turned - 2 * std::numbers::pi) < 1e-6;
		}

		// Appends the triangles of one face, each wound as the face is. Quads split along the shorter
		// diagonal, as the library splits them, unless that one runs outside the quad. A convex larger face
		// keeps the library's own triangles where they are given whole (`library`); other larger faces are
		// clipped ear by ear in their own plane, which keeps a concave outline and makes a convex face a fan
		// from its first corner. The face's corners must name positions of the file.
		void Triangulate(const std::vector<tinyobj::real_t>& positions, std::span<const tinyobj::index_t> face,
			std::span<const tinyobj::index_t> library, std::vector<tinyobj::index_t>& out)
		{
			const std::size_t n = face.size();
			const auto emit = [&](std::size_t a, std::size_t b, std::size_t c)
			{
				out.push_back(face[a]);
				out.push_back(face[b]);
				out.push_back(face[c]);
			};
			if (n == 3)
			{
				emit(0, 1, 2);
				return;
			}
			const auto position = [&](std::size_t k) { return &positions[3 * std::size_t(face[k].vertex_index)]; };
			std::vector<Point> p(n);
			for (std::size_t k = 0; k < n; ++k)
				p[k] = Point{ position(k)[0], position(k)[1], position(k)[2] };
			// Newell's normal: the face's facing, and twice its area, even where corners are concave or collinear.
			Point normal{};
			for (std::size_t k = 0; k < n; ++k)
			{
				const Point& a = p[k];
				const Point& b = p[(k + 1) % n];
				normal[0] += (a[1] - b[1]) * (a[2] + b[2]);
				normal[1] += (a[2] - b[2]) * (a[0] + b[0]);
				normal[2] += (a[0] - b[0]) * (a[1] + b[1]);
			}

			if (n == 4)
			{
				// In the library's own single precision, so that ties fall as they did.
				float d02 = 0, d13 = 0;
				for (std::size_t axis = 0; axis < 3; ++axis)
				{
					const float e02 = position(2)[axis] - position(0)[axis], e13 = position(3)[axis] - position(1)[axis];
					d02 += e02 * e02;
					d13 += e13 * e13;
				}
				const auto facing = [&](std::size_t a, std::size_t b, std::size_t c) { return Dot(Cross(Minus(p[b], p[a]), Minus(p[c], p[a])), normal) >= 0; };
				const auto inside = [&](bool along02) { return along02 ? facing(0, 1, 2) && facing(0, 2, 3) : facing(0, 1, 3) && facing(1, 2, 3); };
				bool along02 = d02 < d13;
				if (!inside(along02) && inside(!along02))
					along02 = !along02;
				if (along02)
				{
					emit(0, 1, 2);
					emit(0, 2, 3);
				}
				else
				{
					emit(0, 1, 3);
					emit(1, 2, 3);
				}
				return;
			}

			std::vector<std::size_t> previous(n), next(n);
			for (std::size_t k = 0; k < n; ++k)
			{
				previous[k] = (k + n - 1) % n;
				next[k] = (k + 1) % n;
			}
			// The remaining polygon as a fan from the corner before `at`: the last triangle, or every one
			// when no ear is left (corners all on a line, or edges that cross).
			const auto fan = [&](std::size_t at, std::size_t corners)
			{
				const std::size_t first = previous[at];
				for (std::size_t b = at; corners > 2; b = next[b], --corners)
					emit(first, b, next[b]);
			};

			std::size_t axis = 0;
			for (std::size_t k = 1; k < 3; ++k)
			{
				if (std::fabs(normal[k]) > std::fabs(normal[axis]))
					axis = k;
			}
			if (!(std::fabs(normal[axis]) > 0) || !std::isfinite(normal[axis]))
			{
				fan(1, n);
				return;
			}
			// Seen along the normal, with the axis it leans on most dropped, the face turns counter-clockwise.
			const std::size_t u = (axis + 1) % 3, v = (axis + 2) % 3;
			const double side = normal[axis] > 0 ? 1.0 : -1.0;
			std::vector<Point2> q(n);
			for (std::size_t k = 0; k < n; ++k)
				q[k] = Point2{ side * p[k][u], p[k][v] };
			if (library.size() == 3 * (n - 2) && IsConvex(q))
			{
				out.insert(out.end(), library.begin(), library.end());
				return;
			}

			// A corner is an ear when it turns the face's way and no other remaining corner lies in or on its
			// triangle; corners at the same place as the triangle's own, as where a ring is cut open, do not count.
			const auto isEar = [&](std::size_t b)
			{
				const std::size_t a = previous[b], c = next[b];
				if (!(Turn(q[a], q[b], q[c]) > 0))
					return false;
				for (std::size_t r = next[c]; r != a; r = next[r])
				{
					if (q[r] == q[a] || q[r] == q[b] || q[r] == q[c])
						continue;
					if (Turn(q[a], q[b], q[r]) >= 0 && Turn(q[b], q[c], q[r]) >= 0 && Turn(q[c], q[a], q[r]) >= 0)
						return false;
				}
				return true;
			};
			// Only the neighbours of a clipped ear change; trying corners in order from the second makes a
			// convex face a fan from its first.
			std::vector<bool> ear(n);
			for (std::size_t k = 0; k < n; ++k)
				ear[k] = isEar(k);
			std::size_t at = 1, left = n;
			for (std::size_t misses = 0; left > 3;)
			{
				if (ear[at])
				{
					const std::size_t a = previous[at], c = next[at];
					emit(a, at, c);
					next[a] = c;
					previous[c] = a;
					--left;
					ear[a] = isEar(a);
					ear[c] = isEar(c);
					at = c;
					misses = 0;
				}
				else if (++misses == left)
				{
					break;
				}
				else
				{
					at = next[at];
				}
			}
			fan(at, left);
		}

		// The library keeps a face's corner count modulo 256; the faces the scan listed give the rest.
		// Faces are numbered across the shapes in file order.
		class FaceCounts
		{
		public:
			explicit FaceCounts(std::vector<LargeFace> large) : m_large(std::move(large)) {}

			std::size_t next(unsigned char counted)
			{
				std::size_t corners = counted;
				if (m_nextLarge < m_large.size() && m_large[m_nextLarge].face == m_face)
					corners = m_large[m_nextLarge++].corners;
				++m_face;
				return corners;
			}

		private:
			std::vector<LargeFace> m_large;
			std::size_t m_face = 0, m_nextLarge = 0;
		};

		// One vertex per distinct (position, normal, texture coordinate) triple of the shape's triangles.
		// False, logged, when a face names an element the file does not define.
		// `split` is the same shape as the library triangulates it, or null.
		bool BuildMesh(const tinyobj::attrib_t& attrib, const tinyobj::shape_t& shape, const tinyobj::shape_t* split, FaceCounts& counts,
			MeshData& data)
		{
			std::vector<std::size_t> sizes;
			sizes.reserve(shape.mesh.num_face_vertices.size());
			std::size_t corners = 0;
			bool counted = true;
			for (const unsigned char c : shape.mesh.num_face_vertices)
			{
				sizes.push_back(counts.next(c));
				counted = counted && sizes.back() >= 3 && sizes.back() % 0x100 == c;
				corners += sizes.back();
			}
			// Only a reader that splits lines or corners otherwise than the scan could get here.
			if (!counted || corners != shape.mesh.indices.size())
			{
				Log(LogLevel::Fail, u"OBJ ファイル: ", Unicode::FromUTF8(shape.name), u" の面の頂点数が読み取れません。");
				return false;
			}

			const int32 positions = int32(attrib.vertices.size() / 3), normals = int32(attrib.normals.size() / 3),
						texcoords = int32(attrib.texcoords.size() / 2);
			for (const tinyobj::index_t& i : shape.mesh.indices)
			{
				if (i.vertex_index < 0 || i.vertex_index >= positions || i.normal_index < -1 || i.normal_index >= normals ||
					i.texcoord_index < -1 || i.texcoord_index >= texcoords)
				{
					Log(LogLevel::Fail, u"OBJ ファイル: ", Unicode::FromUTF8(shape.name), u" の面が存在しない頂点を指しています（v ", i.vertex_index + 1,
						u" / vt ", i.texcoord_index + 1, u" / vn ", i.normal_index + 1, u"）。");
					return false;
				}
			}

			std::vector<tinyobj::index_t> triangles;
			triangles.reserve(3 * (corners - 2 * sizes.size()));
			const std::span<const tinyobj::index_t> all(shape.mesh.indices);
			// The library's triangles of each face follow each other in the order of the faces; a face's are
			// those of its own corners. Faces of three and four corners are always split whole, so a miss there
			// means the two readings do not line up, and the rest of the shape goes without them.
			const std::span<const tinyobj::index_t> library = split ? std::span<const tinyobj::index_t>(split->mesh.indices) : std::span<const tinyobj::index_t>();
			const auto same = [](const tinyobj::index_t& a, const tinyobj::index_t& b)
			{
				return a.vertex_index == b.vertex_index && a.normal_index == b.normal_index && a.texcoord_index == b.texcoord_index;
			};
			bool aligned = split != nullptr;
			std::size_t first = 0, next = 0;
			for (const std::size_t size : sizes)
			{
				const std::span<const tinyobj::index_t> face = all.subspan(first, size);
				std::span<const tinyobj::index_t> own;
				if (aligned)
				{
					const auto ofFace = [&](const tinyobj::index_t& i) { return std::any_of(face.begin(), face.end(), [&](const tinyobj::index_t& c) { return same(c, i); }); };
					std::size_t count = 0;
					while (count < size - 2 && next + 3 * (count + 1) <= library.size() &&
						std::all_of(library.begin() + std::ptrdiff_t(next + 3 * count), library.begin() + std::ptrdiff_t(next + 3 * count + 3), ofFace))
						++count;
					if (size <= 4 && count != size - 2)
						aligned = false;
					else
						own = library.subspan(next, 3 * count);
					next += 3 * count;
				}
				Triangulate(attrib.vertices, face, own, triangles);
				first += size;
			}

			std::map<std::tuple<int32, int32, int32>, uint32> known;
			std::vector<bool> fileNormal;
			data.indices.reserve(triangles.size());
			for (const tinyobj::index_t& i : triangles)
			{
				const auto key = std::make_tuple(i.vertex_index, i.normal_index, i.texcoord_index);
				auto [it, added] = known.try_emplace(key, uint32(data.vertices.size()));
				if (added)
				{
					MeshVertex v{};
					const tinyobj::real_t* p = &attrib.vertices[3 * std::size_t(i.vertex_index)];
					v.position = Float3{ p[0], p[1], p[2] };
					if (i.texcoord_index >= 0)
					{
						const tinyobj::real_t* t = &attrib.texcoords[2 * std::size_t(i.texcoord_index)];
						v.texcoord = Float2{ t[0], 1.0f - t[1] };
					}
					if (i.normal_index >= 0)
					{
						const tinyobj::real_t* n = &attrib.normals[3 * std::size_t(i.normal_index)];
						v.normal = Float3{ n[0], n[1], n[2] };
					}
					fileNormal.push_back(i.normal_index >= 0);
					data.vertices.push_back(v);
				}
				data.indices.push_back(it->second);
			}
			// Only vertices the file gives no normal get one from their faces; the file's own stay.
			if (std::find(fileNormal.begin(), fileNormal.end(), false) != fileNormal.end())
			{
				const std::vector<MeshVertex> read = data.vertices;
				data.computeNormals();
				for (std::size_t k = 0; k < read.size(); ++k)
				{
					if (fileNormal[k])
						data.vertices[k].normal = read[k].normal;
				}
			}
			return true;
		}

		bool ReadOBJFile(const String& path, std::vector<OBJShape>& out)
		{
			const String folder = FileSystem::ParentPath(path) + u"/";
			tinyobj::attrib_t attrib;
			std::vector<tinyobj::shape_t> shapes;
			std::vector<tinyobj::material_t> materials;
			std::string warn, err;
			std::vector<LargeFace> large;
			BinaryReader source;
			ReaderStreamBuf bytes(source);
			std::istream file(&bytes);
			// A failed allocation inside the stream (a long line) must not pass for the file's end.
			file.exceptions(std::ios::badbit);
			if (!OpenExisting(source, path))
			{
				err = "Cannot open file [" + path.narrow() + "]";
			}
			else if (!ScanFaces(file, large) || source.hasReadError())
			{
				return false;
			}
			else
			{
				MaterialFolderReader reader(folder);
				if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &file, &reader, false, false) && err.empty())
					err = "The OBJ file could not be read [" + path.narrow() + "]";
				// What was read before a failed read is part of a model, not the model.
				if (source.hasReadError() || reader.failed())
					return false;
			}
			LogLines(LogLevel::Warning, warn);
			if (!err.empty())
			{
				LogLines(LogLevel::Fail, err);
				return false;
			}

			std::vector<Material> converted;
			converted.reserve(materials.size());
			for (const tinyobj::material_t& m : materials)
				converted.push_back(ToMaterial(m, folder));

			// Convex faces of more than four corners keep the triangles the library has always given them: it is
			// asked again, to split the faces itself, where there are such faces.
			std::vector<tinyobj::shape_t> split;
			const bool largeFaces = !large.empty() || std::any_of(shapes.begin(), shapes.end(), [](const tinyobj::shape_t& shape) {
				return std::any_of(shape.mesh.num_face_vertices.begin(), shape.mesh.num_face_vertices.end(), [](unsigned char c) { return c > 4; });
			});
			if (largeFaces)
			{
				tinyobj::attrib_t again;
				std::vector<tinyobj::material_t> unused;
				std::string ignored;
				MaterialFolderReader reader(folder);
				file.clear();
				if (!file.seekg(0) || !tinyobj::LoadObj(&again, &split, &unused, &ignored, &ignored, &file, &reader, true, false) ||
					split.size() != shapes.size() || again.vertices != attrib.vertices)
					split.clear();
				if (source.hasReadError() || reader.failed())
					return false;
			}

			FaceCounts counts(std::move(large));
			for (std::size_t k = 0; k < shapes.size(); ++k)
			{
				const tinyobj::shape_t& shape = shapes[k];
				OBJShape s;
				if (!BuildMesh(attrib, shape, split.empty() ? nullptr : &split[k], counts, s.mesh))
					continue;
				s.name = Unicode::FromUTF8(shape.name);
				if (!converted.empty() && !shape.mesh.material_ids.empty())
				{
					const int32 id = shape.mesh.material_ids.front();
					// An id past the file's materials is as missing as none.
					if (id < 0 || std::size_t(id) >= converted.size())
						Log(LogLevel::Fail, u"OBJ ファイル: Material が見つかりません。");
					else
						s.material = converted[std::size_t(id)];
				}
				out.push_back(std::move(s));
			}
			return true;
		}
	}

	// Without memory for the model the file fails as an unreadable one does, with one line naming it.
	bool ReadOBJ(const String& path, std::vector<OBJShape>& out) noexcept
	{
		const std::size_t before = out.size();
		try
		{
			return ReadOBJFile(path, out);
		}
		catch (const std::bad_alloc&)
		{
			out.erase(out.begin() + std::ptrdiff_t(before), out.end());
			Log(LogLevel::Fail, u"OBJ ファイル \"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
			return false;
		}
	}

	ModelData::ModelData(const String& path)
	{
		std::vector<OBJShape> shapes;
		if (!ReadOBJ(path, shapes))
			return;
		for (OBJShape& shape : shapes)
			nodes.push_back(ModelNode{ std::move(shape.name), Mesh(shape.mesh), std::move(shape.material) });
		loaded = !nodes.empty();
	}
}
