/*
 * Turns HLSL source into GLSL 4.50 text in two steps: shaderc compiles it to SPIR-V, then
 * SPIRV-Cross writes that out as GLSL. Includes are read through callbacks that share one context,
 * which holds the remaining byte and include budgets and gathers the list of files read. Between
 * the steps the bindings, locations and names are rewritten to the engine's numbering, which has
 * to happen before the GLSL is generated. A constant buffer whose packing std140 cannot express
 * leads to a second pass with flattened blocks. An exception on the way becomes a failed result
 * with a message.
 */
#include "HlslTranslator.hpp"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <shaderc/shaderc.h>
#include <spirv_cross/spirv_cross_c.h>
#include "GpuTypes.hpp"
#include "../File/File.hpp"
#include "../File/Path.hpp"

namespace tvl::platform::shader
{
	namespace
	{
		// Depth 32 is still accepted; ResolveInclude refuses from 33 on, which also ends a file
		// that includes itself.
		constexpr std::size_t MaxIncludeDepth = 32;

		struct SemanticParts
		{
			// Upper case, without the trailing digits. A semantic without digits has index 0, so
			// COLOR and COLOR0 come out equal.
			std::string name;
			std::uint32_t index = 0;
		};

		// "TexCoord3" is TEXCOORD and 3; HLSL semantics ignore case.
		SemanticParts Split(std::string_view semantic)
		{
			SemanticParts parts;
			std::size_t digits = semantic.size();
			// Only digits at the very end count as the index; digits inside the name stay part of
			// it.
			while (digits > 0 && semantic[digits - 1] >= '0' && semantic[digits - 1] <= '9')
				--digits;
			for (const char c : semantic.substr(0, digits))
				parts.name += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
			// At most six digits are read, so the index stays below 1000000 and cannot overflow;
			// of 1234567 only 123456 counts.
			for (const char c : semantic.substr(digits).substr(0, 6))
				parts.index = parts.index * 10 + std::uint32_t(c - '0');
			return parts;
		}

		std::string FolderOf(const std::string& path)
		{
			// "fx/a.hlsl" gives "fx", "a.hlsl" gives "." and "/a.hlsl" gives "/".
			const std::size_t slash = path.rfind('/');
			return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
		}

		std::string RealPath(const std::string& path)
		{
			// Resolves symbolic links and ".." parts, which the folder check in ResolveInclude
			// relies on. An empty string means that the path does not exist or cannot be resolved.
			char resolved[PATH_MAX];
			return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
		}

		// A regular file of at most limit bytes, read whole; false with the reason otherwise.
		bool ReadRegularFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& reason)
		{
			// Non-blocking, so that a FIFO given as a file cannot hold the compile.
			const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
			if (fd < 0)
			{
				reason = "cannot open the file";
				return false;
			}
			struct stat info{};
			// Type and size are taken from the open descriptor, not from the path, so they belong
			// to the very file that is read below even if the path is replaced meanwhile.
			bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
			if (!ok)
				reason = "not a regular file";
			else if (std::uint64_t(info.st_size) > limit)
			{
				reason = "the shader's files would be larger than the compile allows";
				ok = false;
			}
			if (ok)
			{
				// The buffer has the size seen by fstat. A file that shrank since then gives a
				// short count and fails; one that grew is read only up to that size.
				bytes.assign(std::size_t(info.st_size), '\0');
				bool failed = false;
				ok = ReadFile(fd, bytes.data(), std::int64_t(bytes.size()), failed) == std::int64_t(bytes.size());
				if (!ok)
					reason = "cannot read the file";
			}
			::close(fd);
			return ok;
		}

		// Includes are read relative to the including file, and only from the folder of the shader file and the
		// folders under it: a shader file is outside input, and what it includes can end up in the log.
		struct IncludeContext
		{
			// The shader's path exactly as it was given to the compiler, by which ResolveInclude
			// recognises the top file as the including one.
			std::string topName;
			// The real path of the shader file's folder; when it is empty every include is
			// refused.
			std::string root;
			// One budget for the source and its includes together: what the source and earlier
			// includes took is already gone.
			std::size_t bytesLeft = 0;
			std::uint32_t includesLeft = 0;
			// One entry per successful include, so a file included twice is listed twice.
			std::vector<IncludedFile> files;
		};

		// Keeps the strings alive that the C result points into. shaderc sees only the result
		// member; user_data leads back to the whole object for ReleaseInclude.
		struct IncludeAnswer
		{
			shaderc_include_result result{};
			std::string name;
			std::string content;
		};

		// Serves success and failure alike: shaderc takes an empty source name as a failed include
		// and the content as its error message.
		shaderc_include_result* Answer(std::string name, std::string content)
		{
			auto* answer = new IncludeAnswer;
			answer->name = std::move(name);
			answer->content = std::move(content);
			// The pointers are taken only after the strings have reached their final place in the
			// heap object. Taken from the parameters before the move they could dangle, since a
			// short string is stored inside the string object itself.
			answer->result.source_name = answer->name.c_str();
			answer->result.source_name_length = answer->name.size();
			answer->result.content = answer->content.c_str();
			answer->result.content_length = answer->content.size();
			answer->result.user_data = answer;
			return &answer->result;
		}

		// The shaderc callback for each include. The unnamed int is the include type: quoted and
		// angle-bracket includes are looked up alike. Text checks come first, then the path is
		// resolved, and the file is opened only once its real path is known to lie under the root.
		shaderc_include_result* ResolveInclude(void* user, const char* requested, int, const char* requesting, std::size_t depth)
		{
			auto& context = *static_cast<IncludeContext*>(user);
			std::string name = requested ? requested : "";
			// Backslashes become slashes before the checks, so that "\a.h" is refused as absolute
			// and "sub\a.h" is found.
			for (char& c : name)
				c = c == '\\' ? '/' : c;
			if (name.empty())
				return Answer("", "an empty file name");
			// A colon as the second character is a drive letter, as in "C:/a.h".
			if (name[0] == '/' || (name.size() > 1 && name[1] == ':'))
				return Answer("", "\"" + name + "\": only files relative to the shader's folder can be included");
			if (depth > MaxIncludeDepth)
				return Answer("", "\"" + name + "\": includes nest deeper than " + std::to_string(MaxIncludeDepth));
			if (context.includesLeft == 0)
				return Answer("", "\"" + name + "\": too many includes");
			if (context.root.empty())
				return Answer("", "\"" + name + "\": the shader's folder cannot be found");
			// Counted before the file is looked up, so an include that fails below uses up one as
			// well.
			--context.includesLeft;

			// For the top file the folder is the resolved root. A nested include arrives with the
			// real path that an earlier answer gave as its name, so its folder comes straight from
			// that.
			const std::string from = requesting && context.topName != requesting ? FolderOf(requesting) : context.root;
			const std::string file = RealPath(ResolvePath(from + "/" + name));
			if (file.empty())
				return Answer("", "\"" + name + "\": no such file");
			// Compared with the slash included: under root "/s/fx" the file "/s/fx/a.h" passes,
			// while "/s/fx2/a.h" does not. As the path is already resolved, neither ".." nor a
			// symbolic link leads out of the folder.
			if (file.compare(0, context.root.size() + 1, context.root + "/") != 0)
				return Answer("", "\"" + name + "\": only files in the shader's folder and the folders under it can be included");
			std::string content, reason;
			if (!ReadRegularFile(file, context.bytesLeft, content, reason))
				return Answer("", "\"" + name + "\": " + reason);
			// Cannot wrap below zero, because ReadRegularFile refuses a file larger than
			// bytesLeft.
			context.bytesLeft -= content.size();
			context.files.push_back(IncludedFile{ file, content.size(), ContentHash(content) });
			// The real path becomes the requesting name when this file includes others.
			return Answer(file, std::move(content));
		}

		// shaderc hands back each answer once it is done with it, refused includes too; deleting
		// the outer object frees the name and content with the result.
		void ReleaseInclude(void*, shaderc_include_result* result)
		{
			delete static_cast<IncludeAnswer*>(result->user_data);
		}

		// ---- SPIR-V to GLSL ----

		struct CrossContext
		{
			// Owns the SPIRV-Cross context, and with it the parsed module, compilers, lists and
			// strings made from it: they are valid only while this object lives. The callback
			// holds the address of error, so the object must stay where it was built.
			CrossContext()
			{
				if (spvc_context_create(&context) != SPVC_SUCCESS)
					context = nullptr;
				else
					spvc_context_set_error_callback(context, [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, &error);
			}
			~CrossContext()
			{
				if (context)
					spvc_context_destroy(context);
			}
			spvc_context context = nullptr;
			// The last message only; each new one replaces the one before.
			std::string error;
		};

		// Copies the list out of the library's memory. A failed query gives an empty list, the
		// same as a program without such resources.
		std::vector<spvc_reflected_resource> List(spvc_resources resources, spvc_resource_type type)
		{
			const spvc_reflected_resource* list = nullptr;
			std::size_t count = 0;
			if (spvc_resources_get_resource_list_for_type(resources, type, &list, &count) != SPVC_SUCCESS || !list)
				return {};
			return std::vector<spvc_reflected_resource>(list, list + count);
		}

		// Only blocks of floats alone can be flattened into rows of vec4.
		bool AllFloat(spvc_compiler compiler, spvc_type_id id, int depth = 0)
		{
			// Structs are searched member by member. Vectors, matrices and arrays of floats have
			// the base type FP32 and pass; a single int or bool member makes the whole block fail,
			// and so does an empty struct or nesting beyond 16 levels.
			const spvc_type type = spvc_compiler_get_type_handle(compiler, id);
			if (!type || depth > 16)
				return false;
			if (spvc_type_get_basetype(type) != SPVC_BASETYPE_STRUCT)
				return spvc_type_get_basetype(type) == SPVC_BASETYPE_FP32;
			const unsigned members = spvc_type_get_num_member_types(type);
			for (unsigned i = 0; i < members; ++i)
			{
				if (!AllFloat(compiler, spvc_type_get_member_type(type, i), depth + 1))
					return false;
			}
			return members > 0;
		}

		// Links a block flattened in Remap with its declaration in the finished GLSL, where
		// BlocksFromFlatArrays finds it by name and writes the binding.
		struct FlatBlock
		{
			std::string name;
			std::uint32_t binding;
		};

		// Registers to this device's binding points (gpu::Slots), the stage interface to the engine's locations.
		bool Remap(spvc_compiler compiler, Stage stage, bool flatten, std::vector<FlatBlock>& blocks, std::string& error)
		{
			// False with error set means the shader asks for something this device cannot give.
			// False with error empty means SPIRV-Cross itself failed and its message is in the
			// context; CrossCompile tells the two apart when it decides on a second pass.
			spvc_resources resources = nullptr;
			if (spvc_compiler_create_shader_resources(compiler, &resources) != SPVC_SUCCESS)
				return false;
			const bool pixel = stage == Stage::Pixel;
			if (!List(resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER).empty() || !List(resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE).empty())
			{
				error = "unordered access views are not available to vertex and pixel shaders here";
				return false;
			}

			for (const spvc_reflected_resource& r : List(resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER))
			{
				// The decoration still holds the HLSL register number here. Pixel b3 becomes
				// binding 16 + 3 = 19 and vertex b3 stays 3; without the limit, vertex b16 would
				// land on the binding of pixel b0.
				const std::uint32_t slot = spvc_compiler_get_decoration(compiler, r.id, SpvDecorationBinding);
				if (slot >= gpu::Slots::PerStage)
				{
					error = "constant buffer " + std::string(r.name) + ": register b" + std::to_string(slot) + " is beyond b" +
						std::to_string(gpu::Slots::PerStage - 1);
					return false;
				}
				const std::uint32_t binding = pixel ? gpu::Slots::PixelUniformBinding(slot) : gpu::Slots::VertexUniformBinding(slot);
				spvc_compiler_set_decoration(compiler, r.id, SpvDecorationBinding, binding);
				// A block with other than float members stays an ordinary block even when
				// flattening is asked for.
				if (flatten && AllFloat(compiler, r.base_type_id))
				{
					// HLSL packs a vector into the rest of a 16-byte row where std140 would start a new row; as an
					// array of rows the block keeps HLSL's offsets.
					const std::string name = "tvl_cb" + std::to_string(blocks.size());
					// The flattened array takes its name from the block's type, so naming the type
					// gives BlocksFromFlatArrays a known text to search for. Counting the blocks
					// keeps the names distinct.
					spvc_compiler_set_name(compiler, r.base_type_id, name.c_str());
					if (spvc_compiler_flatten_buffer_block(compiler, r.id) != SPVC_SUCCESS)
						return false;
					blocks.push_back(FlatBlock{ name, binding });
				}
			}

			// Pixel t2 becomes unit 2 and vertex t2 becomes unit 16 + 2 = 18.
			auto textureUnit = [&](spvc_variable_id id, const char* name, std::uint32_t& unit) {
				const std::uint32_t slot = spvc_compiler_get_decoration(compiler, id, SpvDecorationBinding);
				if (slot >= gpu::Slots::PerStage)
				{
					error = "texture " + std::string(name ? name : "") + ": register t" + std::to_string(slot) + " is beyond t" +
						std::to_string(gpu::Slots::PerStage - 1);
					return false;
				}
				unit = pixel ? gpu::Slots::PixelTextureUnit(slot) : gpu::Slots::VertexTextureUnit(slot);
				return true;
			};
			// GL samples a texture with the sampler of its own unit: a texture of slot t takes the sampler state set
			// at slot s of the same number, whichever sampler the source names.
			std::vector<std::pair<spvc_variable_id, std::uint32_t>> imageUnits;
			// The units are only noted here, because the combined samplers that will carry them do
			// not exist until they are built below.
			for (const spvc_reflected_resource& r : List(resources, SPVC_RESOURCE_TYPE_SEPARATE_IMAGE))
			{
				std::uint32_t unit = 0;
				if (!textureUnit(r.id, r.name, unit))
					return false;
				imageUnits.emplace_back(r.id, unit);
			}
			for (const spvc_reflected_resource& r : List(resources, SPVC_RESOURCE_TYPE_SAMPLED_IMAGE))
			{
				std::uint32_t unit = 0;
				if (!textureUnit(r.id, r.name, unit))
					return false;
				spvc_compiler_set_decoration(compiler, r.id, SpvDecorationBinding, unit);
			}
			spvc_variable_id dummy = 0;
			// GLSL has no separate textures here, so a texture read without a sampler, as by Load,
			// needs the dummy one. It has to exist before the combined samplers are built.
			if (spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummy) != SPVC_SUCCESS ||
				spvc_compiler_build_combined_image_samplers(compiler) != SPVC_SUCCESS)
				return false;
			const spvc_combined_image_sampler* combined = nullptr;
			std::size_t combinedCount = 0;
			if (spvc_compiler_get_combined_image_samplers(compiler, &combined, &combinedCount) != SPVC_SUCCESS)
				return false;
			for (std::size_t i = 0; i < combinedCount; ++i)
			{
				// A texture used with two samplers yields two combined variables; both get the
				// texture's unit.
				for (const auto& [image, unit] : imageUnits)
				{
					if (image == combined[i].image_id)
						spvc_compiler_set_decoration(compiler, combined[i].combined_id, SpvDecorationBinding, unit);
				}
			}

			// The semantic is present because TranslateInto turns on hlsl_functionality1; a
			// variable without one keeps its name and location.
			auto semanticOf = [&](spvc_variable_id id) {
				const char* text = spvc_compiler_get_decoration_string(compiler, id, SpvDecorationHlslSemanticGOOGLE);
				return std::string(text ? text : "");
			};
			for (const spvc_reflected_resource& r : List(resources, SPVC_RESOURCE_TYPE_STAGE_INPUT))
			{
				const std::string semantic = semanticOf(r.id);
				if (semantic.empty())
					continue;
				if (pixel)
				{
					// Pixel inputs and vertex outputs go through the same InterfaceLocation, so
					// that two stages compiled apart still meet at the same locations.
					const std::uint32_t declared = spvc_compiler_get_decoration(compiler, r.id, SpvDecorationLocation);
					spvc_compiler_set_decoration(compiler, r.id, SpvDecorationLocation, InterfaceLocation(semantic, declared));
				}
				else
				{
					// Vertex inputs are matched to the input layout by name, not by location.
					spvc_compiler_set_name(compiler, r.id, VertexInputName(semantic).c_str());
				}
			}
			// Pixel outputs keep their locations, which choose the colour output they write.
			if (!pixel)
			{
				for (const spvc_reflected_resource& r : List(resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT))
				{
					const std::string semantic = semanticOf(r.id);
					if (semantic.empty())
						continue;
					const std::uint32_t declared = spvc_compiler_get_decoration(compiler, r.id, SpvDecorationLocation);
					spvc_compiler_set_decoration(compiler, r.id, SpvDecorationLocation, InterfaceLocation(semantic, declared));
				}
			}
			return true;
		}

		// A flattened block comes out as a plain uniform array; this device feeds constant buffers to uniform blocks.
		bool BlocksFromFlatArrays(std::string& glsl, const std::vector<FlatBlock>& flat)
		{
			// For binding 3, "uniform vec4 tvl_cb0[4];" becomes "layout(std140, binding = 3)
			// uniform tvl_cb0_block { vec4 tvl_cb0[4]; };". The block has no instance name, so the
			// rest of the program goes on using tvl_cb0 unchanged.
			for (const FlatBlock& block : flat)
			{
				// The opening bracket keeps a search for tvl_cb1 from finding tvl_cb10.
				const std::string declaration = "uniform vec4 " + block.name + "[";
				const std::size_t start = glsl.find(declaration);
				const std::size_t end = start == std::string::npos ? start : glsl.find("];", start);
				// The declaration has to end on the line it starts on; otherwise the "];" found
				// belongs to something else.
				if (end == std::string::npos || glsl.find('\n', start) < end)
					return false;
				// The 8 skips "uniform " and the 2 takes in the closing "];".
				const std::string array = glsl.substr(start + 8, end + 2 - (start + 8));
				glsl.replace(start, end + 2 - start, "layout(std140, binding = " + std::to_string(block.binding) + ") uniform " + block.name +
					"_block { " + array + " };");
			}
			return true;
		}

		bool ToGlsl(CrossContext& cross, spvc_parsed_ir ir, Stage stage, bool flatten, std::string& glsl, std::string& error)
		{
			// Each call makes a compiler from its own copy of the parsed module, so a second pass
			// starts from the original decorations and not from those Remap has already changed.
			spvc_compiler compiler = nullptr;
			if (spvc_context_create_compiler(cross.context, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_COPY, &compiler) != SPVC_SUCCESS)
				return false;
			std::vector<FlatBlock> flat;
			if (!Remap(compiler, stage, flatten, flat, error))
				return false;
			spvc_compiler_options options = nullptr;
			if (spvc_compiler_create_compiler_options(compiler, &options) != SPVC_SUCCESS)
				return false;
			spvc_compiler_options_set_uint(options, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
			spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
			spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
			// Programs live in program pipelines: a vertex program declares the gl_PerVertex it writes.
			spvc_compiler_options_set_bool(options, SPVC_COMPILER_OPTION_GLSL_SEPARATE_SHADER_OBJECTS, SPVC_TRUE);
			if (spvc_compiler_install_compiler_options(compiler, options) != SPVC_SUCCESS)
				return false;
			const char* source = nullptr;
			if (spvc_compiler_compile(compiler, &source) != SPVC_SUCCESS || !source)
				return false;
			// Copied, since the text belongs to the context.
			glsl = source;
			if (!BlocksFromFlatArrays(glsl, flat))
			{
				error = "a constant buffer cannot be laid out for this device";
				return false;
			}
			return true;
		}

		bool CrossCompile(const std::vector<std::uint32_t>& spirv, Stage stage, std::string& glsl, std::string& error)
		{
			CrossContext cross;
			spvc_parsed_ir ir = nullptr;
			if (!cross.context || spvc_context_parse_spirv(cross.context, spirv.data(), spirv.size(), &ir) != SPVC_SUCCESS)
			{
				error = cross.error.empty() ? "the SPIR-V cannot be read" : cross.error;
				return false;
			}
			// Filled only by this code's own checks; SPIRV-Cross reports through cross.error.
			std::string remapError;
			if (ToGlsl(cross, ir, stage, false, glsl, remapError))
				return true;
			// A block in HLSL's packing that std140 cannot express goes as rows of four components.
			if (remapError.empty() && cross.error.find("cannot be expressed") != std::string::npos)
			{
				// Cleared so that a failure of the second pass is not reported with the message of
				// the first.
				cross.error.clear();
				if (ToGlsl(cross, ir, stage, true, glsl, remapError))
					return true;
			}
			// The more specific reason wins: this code's own message, then the library's, then a
			// general one.
			error = !remapError.empty() ? remapError : cross.error.empty() ? "the program cannot be written as GLSL" : cross.error;
			return false;
		}

		// Releases the shaderc options on each way out of TranslateInto, as Compiler and
		// Compilation do for their handles.
		struct Options
		{
			Options() : options(shaderc_compile_options_initialize()) {}
			~Options() { shaderc_compile_options_release(options); }
			shaderc_compile_options_t options;
		};

		struct Compiler
		{
			Compiler() : compiler(shaderc_compiler_initialize()) {}
			~Compiler() { shaderc_compiler_release(compiler); }
			shaderc_compiler_t compiler;
		};

		struct Compilation
		{
			~Compilation() { shaderc_result_release(result); }
			shaderc_compilation_result_t result = nullptr;
		};

		// Ends the compiler's messages with a line feed, so that a line added later by fail does
		// not run on from the last of them.
		std::string WithLineFeed(std::string text)
		{
			if (!text.empty() && text.back() != '\n')
				text += '\n';
			return text;
		}

		void TranslateInto(const Request& request, Result& result)
		{
			// Adds to the messages and does not replace them, so warnings the compiler gave before
			// a later failure are kept.
			const auto fail = [&](const std::string& reason) {
				result.ok = false;
				result.messages += request.path + ": error: " + reason + "\n";
			};
			if (request.source.size() > request.limits.sourceBytes)
				return fail("the file is larger than " + std::to_string(request.limits.sourceBytes) + " bytes");

			// Declared before the options, which hold its address for the callbacks, so that it
			// outlives them.
			IncludeContext includes;
			includes.topName = request.path;
			includes.root = RealPath(FolderOf(ResolvePath(request.path)));
			// Cannot wrap, because a source above the limit was refused just before. With a limit
			// of 1000 bytes and a source of 300, the includes share 700.
			includes.bytesLeft = request.limits.sourceBytes - request.source.size();
			includes.includesLeft = request.limits.includes;

			Compiler compiler;
			Options options;
			if (!compiler.compiler || !options.options)
				return fail("the compiler cannot start");
			shaderc_compile_options_t o = options.options;
			shaderc_compile_options_set_source_language(o, shaderc_source_language_hlsl);
			shaderc_compile_options_set_target_env(o, shaderc_target_env_opengl, shaderc_env_version_opengl_4_5);
			// Registers give the bindings (b, t and s each from 0), HLSL's packing the constant buffers' offsets,
			// and the semantics stay on the stage interface for the remapping after.
			shaderc_compile_options_set_hlsl_io_mapping(o, true);
			shaderc_compile_options_set_hlsl_offsets(o, true);
			shaderc_compile_options_set_hlsl_functionality1(o, true);
			shaderc_compile_options_set_auto_bind_uniforms(o, true);
			// Numbers the stage variables; InterfaceLocation builds on these locations for
			// semantics without a fixed place.
			shaderc_compile_options_set_auto_map_locations(o, true);
			// The GL driver optimises the GLSL it is given.
			shaderc_compile_options_set_optimization_level(o, shaderc_optimization_level_zero);
			if (request.warningsAsErrors)
				shaderc_compile_options_set_warnings_as_errors(o);
			shaderc_compile_options_set_include_callbacks(o, ResolveInclude, ReleaseInclude, &includes);

			Compilation compilation;
			compilation.result = shaderc_compile_into_spv(compiler.compiler, request.source.data(), request.source.size(),
				request.stage == Stage::Pixel ? shaderc_fragment_shader : shaderc_vertex_shader, request.path.c_str(),
				request.entryPoint.c_str(), o);
			// Taken before the result is checked, so a failed compile also reports the files it
			// read.
			result.includes = std::move(includes.files);
			if (!compilation.result)
				return fail("the compiler cannot start");
			const char* messages = shaderc_result_get_error_message(compilation.result);
			result.messages = WithLineFeed(messages ? messages : "");
			if (shaderc_result_get_compilation_status(compilation.result) != shaderc_compilation_status_success)
			{
				// Without a line of its own the compiler gave up inside (its memory limit reached, say).
				if (result.messages.empty())
					fail("the compiler stopped");
				// The compiler's own messages already give the reason.
				return;
			}

			const std::size_t bytes = shaderc_result_get_length(compilation.result);
			const char* code = shaderc_result_get_bytes(compilation.result);
			// SPIR-V is a sequence of 32-bit words, so any other length cannot be a whole program.
			if (!code || bytes == 0 || bytes % 4 != 0)
				return fail("the compiler gave no program");
			std::vector<std::uint32_t> spirv(bytes / 4);
			std::memcpy(spirv.data(), code, bytes);
			std::string glsl, error;
			if (!CrossCompile(spirv, request.stage, glsl, error))
				return fail(error);
			if (glsl.size() > request.limits.programBytes)
				return fail("the program would be larger than " + std::to_string(request.limits.programBytes) + " bytes");
			// The program is handed over only after the last check, so a result that fails on the
			// way here carries none.
			result.program = std::move(glsl);
			result.ok = true;
		}
	}

	std::uint32_t InterfaceLocation(std::string_view semantic, std::uint32_t declaredLocation)
	{
		// Locations 0 and 1 are kept for the first TEXCOORD and COLOR, and the rest move up by two
		// so that they cannot collide with these. COLOR1 declared at 1 goes to 3. Such a semantic
		// meets its partner only if both stages declare it at the same location.
		const SemanticParts parts = Split(semantic);
		if (parts.index == 0 && parts.name == "TEXCOORD")
			return 0;
		if (parts.index == 0 && parts.name == "COLOR")
			return 1;
		return 2 + declaredLocation;
	}

	std::string VertexInputName(std::string_view semantic)
	{
		// "Position0" gives "POSITION" and "TexCoord1" gives "TEXCOORD1", the form the vertex
		// attributes are named in.
		const SemanticParts parts = Split(semantic);
		return parts.index == 0 ? parts.name : parts.name + std::to_string(parts.index);
	}

	Result Translate(const Request& request)
	{
		Result result;
		try
		{
			TranslateInto(request, result);
		}
		catch (...)
		{
			// Reached for instance when memory runs out under the child's address-space limit.
			// Includes and messages already stored in the result are kept. Should adding the line
			// throw as well, the exception leaves this function and RunChild ends the process.
			result.ok = false;
			result.program.clear();
			result.messages += request.path + ": error: the compiler stopped\n";
		}
		return result;
	}
}
