#include "Model.hpp"
#include <algorithm>
#include <fstream>
#include <istream>
#include <map>
#include <tuple>
#include <tiny_obj_loader.h>
#include "../Core/Log.hpp"
#include "../Foundation/FileSystem.hpp"
#include "../Foundation/NativePath.hpp"

namespace tvl
{
	namespace
	{
		// MTL files beside the OBJ, found as every other engine path is (case-insensitively when the
		// exact spelling is missing); the library's own reader would split the folder at ':'.
		class MaterialFolderReader final : public tinyobj::MaterialReader
		{
		public:
			explicit MaterialFolderReader(String folder) : m_folder(std::move(folder)) {}

			bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials, std::map<std::string, int>* names,
				std::string* warn, std::string* err) override
			{
				std::ifstream file(detail::NativePath(m_folder + Unicode::FromUTF8(name)), std::ios::binary);
				if (!file)
				{
					if (warn)
						*warn += "Material file [ " + name + " ] not found\n";
					return false;
				}
				tinyobj::LoadMtl(names, materials, &file, warn, err);
				return true;
			}

		private:
			String m_folder;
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

		// The library splits a polygon into triangles in time growing with the square of its corners
		// (about a second at 10,000), and some very large ones come out empty without a word. Real
		// polygons have hundreds of corners at most.
		constexpr std::size_t MaxFaceCorners = 4096;

		// False, logged, when a face line of the file has more corners than that.
		bool FaceSizesFit(std::istream& file)
		{
			std::string line;
			for (std::size_t number = 1; std::getline(file, line); ++number)
			{
				const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
				std::size_t at = 0;
				while (at < line.size() && blank(line[at]))
					++at;
				if (at + 1 >= line.size() || line[at] != 'f' || !blank(line[at + 1]))
					continue;
				std::size_t corners = 0;
				for (++at; at < line.size(); ++at)
				{
					if (!blank(line[at]) && blank(line[at - 1]))
						++corners;
				}
				if (corners > MaxFaceCorners)
				{
					Log(LogLevel::Fail, u"OBJ ファイル: ", number, u" 行目の面の頂点が多すぎます（", corners, u" 個、上限 ", MaxFaceCorners, u" 個）。");
					return false;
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

		// One vertex per distinct (position, normal, texture coordinate) triple of the shape's faces.
		// False, logged, when a face names an element the file does not define.
		bool BuildMesh(const tinyobj::attrib_t& attrib, const tinyobj::shape_t& shape, MeshData& data)
		{
			const int32 positions = int32(attrib.vertices.size() / 3), normals = int32(attrib.normals.size() / 3),
						texcoords = int32(attrib.texcoords.size() / 2);
			std::map<std::tuple<int32, int32, int32>, uint32> known;
			std::vector<bool> fileNormal;
			data.indices.reserve(shape.mesh.indices.size());
			for (const tinyobj::index_t& i : shape.mesh.indices)
			{
				if (i.vertex_index < 0 || i.vertex_index >= positions || i.normal_index < -1 || i.normal_index >= normals ||
					i.texcoord_index < -1 || i.texcoord_index >= texcoords)
				{
					Log(LogLevel::Fail, u"OBJ ファイル: ", Unicode::FromUTF8(shape.name), u" の面が存在しない頂点を指しています（v ", i.vertex_index + 1,
						u" / vt ", i.texcoord_index + 1, u" / vn ", i.normal_index + 1, u"）。");
					return false;
				}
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
	}

	bool ReadOBJ(const String& path, std::vector<OBJShape>& out)
	{
		const String folder = FileSystem::ParentPath(path) + u"/";
		tinyobj::attrib_t attrib;
		std::vector<tinyobj::shape_t> shapes;
		std::vector<tinyobj::material_t> materials;
		std::string warn, err;
		std::ifstream file(detail::NativePath(path), std::ios::binary);
		if (!file)
		{
			err = "Cannot open file [" + path.narrow() + "]";
		}
		else if (!FaceSizesFit(file))
		{
			return false;
		}
		else
		{
			MaterialFolderReader reader(folder);
			if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &file, &reader, true, false) && err.empty())
				err = "The OBJ file could not be read [" + path.narrow() + "]";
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

		for (const tinyobj::shape_t& shape : shapes)
		{
			OBJShape s;
			if (!BuildMesh(attrib, shape, s.mesh))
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
