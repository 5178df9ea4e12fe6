/*
 * Loads, compiles, stores and binds vertex and pixel shaders, and manages constant buffers. A
 * shader constructor passes GLSL program text straight to the create methods and sends other
 * source through compile first. The create methods keep the code in a handle table, and objectOf
 * turns it into a device object on first use or at once when preloading. init fills the null
 * records and the name maps, so lookups by name give Null shaders until it has run.
 */
#include "CShaderD3D11.hpp"
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>
#include "D3D11Core.hpp"
#include "GraphicsLinks.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"
#include "../Foundation/BinaryReader.hpp"
#include "../Foundation/TextReader.hpp"

namespace tvl
{
	namespace
	{
		// The reader's own copying constructor gives an empty reader without memory; here that is std::bad_alloc,
		// as for every other allocation.
		MemoryReader Holding(ByteArray&& bytes)
		{
			MemoryReader out(std::move(bytes));
			if (!out.isOpened())
				throw std::bad_alloc();
			return out;
		}

		MemoryReader CopyOf(const std::string& bytes)
		{
			return Holding(ByteArray(bytes.begin(), bytes.end()));
		}

		// Reads from the current position to the end. ok stays false when nothing is left, when
		// more than 1 GiB is left or when the read comes up short.
		MemoryReader ReadAll(IReader& reader, bool& ok)
		{
			ok = false;
			const int64 size = reader.size() - reader.getPos();
			if (size <= 0 || size > (int64(1) << 30))
				return MemoryReader();
			ByteArray bytes(static_cast<std::size_t>(size));
			if (reader.read(bytes.data(), size) != size)
				return MemoryReader();
			ok = true;
			return Holding(std::move(bytes));
		}

		// Whether the file is GLSL program text, told from its start (what may come before the #version line is
		// rarely more than a comment), so that a large file is not read whole to find out.
		bool StartsAsProgramText(BinaryReader& reader)
		{
			constexpr int64 Ahead = 64 * 1024;
			std::vector<char> start(std::size_t(std::min(reader.size(), Ahead)));
			// Looking ahead leaves the reading position alone, so that ReadAll can later take the
			// same reader from its start.
			const int64 got = reader.lookahead(start.data(), int64(start.size()));
			return got > 0 && CShaderD3D11::IsProgramText(std::string_view(start.data(), std::size_t(got)));
		}

		// The non-empty lines of a shader list; false when the list cannot be opened or read.
		bool ReadNames(const String& path, std::vector<String>& names)
		{
			TextReader reader(path);
			if (!reader.isOpened())
				return false;
			String line;
			while (reader.readLine(line))
			{
				// Only trailing blanks are cut, so "Sprite \r" becomes "Sprite", while leading
				// blanks stay part of the name. A line of blanks ends up empty and is skipped.
				while (!line.empty() && (line.back() == u'\r' || line.back() == u' ' || line.back() == u'\t'))
					line.pop_back();
				if (!line.empty())
					names.push_back(line);
			}
			// A list cut short by a failed read would leave shaders out without a word.
			return !reader.hasReadError();
		}
	}

	ITovelShader* ITovelShader::Create()
	{
		return new CShaderD3D11();
	}

	void VertexShaderHandle::Release(uint32 id)
	{
		if (ITovelShader* shader = TovelEngine::GetShader())
			shader->releaseVertexShader(id);
	}

	void PixelShaderHandle::Release(uint32 id)
	{
		if (ITovelShader* shader = TovelEngine::GetShader())
			shader->releasePixelShader(id);
	}

	VertexShader::VertexShader(const String& path, bool preload)
	{
		// A shader that memory cannot load or compile is the Null shader, with one line naming its file.
		try
		{
			ITovelShader* shader = TovelEngine::GetShader();
			BinaryReader reader(path);
			if (!shader || !reader.isOpened())
				return;
			// As for pixel shaders: GLSL program text is used as it is, other text is compiled (entry point "VS").
			if (reader.size() == 0 || StartsAsProgramText(reader))
			{
				if (!adopt(shader->createVertexShader(reader, preload)))
					throw std::bad_alloc();
				return;
			}
			// Closed here because compileFile opens the path again by itself.
			reader.close();
			MemoryReader bytecode;
			if (!CompileShader(path, bytecode, false, CShaderD3D11::DefaultCompileFlags))
				return;
			if (!adopt(shader->createVertexShader(bytecode, preload)))
				throw std::bad_alloc();
		}
		catch (const std::bad_alloc&)
		{
			release();
			Log(LogLevel::Fail, u"VertexShader: ファイル \"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
		}
	}

	PixelShader::PixelShader(const String& path, bool preload)
	{
		// A shader that memory cannot load or compile is the Null shader, with one line naming its file.
		try
		{
			ITovelShader* shader = TovelEngine::GetShader();
			if (!shader)
				return;
			BinaryReader reader(path);
			// Fewer than 4 bytes cannot hold a shader, and the result is the Null shader without a
			// log line.
			if (!reader.isOpened() || reader.size() < 4)
				return;
			// GLSL program text is this layer's compiled form; anything else is source for the compiler.
			if (StartsAsProgramText(reader))
			{
				if (!adopt(shader->createPixelShader(reader, preload)))
					throw std::bad_alloc();
				return;
			}
			reader.close();
			MemoryReader bytecode;
			if (!CompileShader(path, bytecode, true, CShaderD3D11::DefaultCompileFlags))
				return;
			if (!adopt(shader->createPixelShader(bytecode, preload)))
				throw std::bad_alloc();
		}
		catch (const std::bad_alloc&)
		{
			release();
			Log(LogLevel::Fail, u"PixelShader: ファイル \"", path, u"\" を読み込めませんでした (", OutOfMemoryReason, u")");
		}
	}

	// Ties the stage to its entry point: stage 1 with "PS" for pixel shaders, stage 0 with "VS"
	// for vertex shaders.
	bool CompileShader(const String& path, MemoryReader& out, bool pixel, uint32 flags)
	{
		ITovelShader* shader = TovelEngine::GetShader();
		return shader && shader->compile(path, out, pixel ? 1 : 0, pixel ? u"PS" : u"VS", flags);
	}

	// Skips blanks and comments, then wants "#", optional spaces or tabs, "version" and one more
	// blank. "// a\n# version 330" passes; "#versions" and a text that ends right after "#version"
	// do not.
	bool CShaderD3D11::IsProgramText(std::string_view text)
	{
		// What GLSL allows before its #version line: a byte-order mark, white space and comments.
		std::size_t i = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
		auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
		while (i < text.size())
		{
			if (blank(text[i]))
				++i;
			else if (text.substr(i, 2) == "//")
				i = std::min(text.find('\n', i), text.size());
			else if (text.substr(i, 2) == "/*")
			{
				const std::size_t end = text.find("*/", i + 2);
				i = end == std::string_view::npos ? text.size() : end + 2;
			}
			else
			{
				break;
			}
		}
		if (i >= text.size() || text[i] != '#')
			return false;
		++i;
		while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
			++i;
		return text.substr(i, 7) == "version" && i + 7 < text.size() && blank(text[i + 7]);
	}

	CShaderD3D11::CShaderD3D11() = default;

	CShaderD3D11::~CShaderD3D11()
	{
		m_devicePrograms.clear();
		// The bound shader and the name maps hold handles that release their IDs into the tables,
		// so they go before the tables are cleared.
		m_boundVertexShader = VertexShader();
		m_vertexShaders.clear();
		m_pixelShaders.clear();
		m_vertexTable.clear();
		m_pixelTable.clear();
	}

	// Fails only when one of the two name lists cannot be read. A shader that does not load is
	// still entered under its name, as a Null shader, and loading goes on.
	bool CShaderD3D11::init(gpu::Device* device, gpu::Context* context)
	{
		m_device = device;
		m_context = context;
		// Programs kept from an earlier init belong to the device of that time.
		m_devicePrograms.clear();
		// The compiler loads with the first compile; its absence is told now, as the engine's start-up would.
		if (!platform::shader::ShaderModuleInstalled())
		{
			Log(LogLevel::Info, u"engine/dll/D3D/d3dcompiler_47.dll が見つかりませんでした。");
			m_compilerAbsenceLogged = true;
		}

		// Set before any shader is loaded.
		m_vertexTable.setNullData(std::make_shared<VertexShader11>());
		m_pixelTable.setNullData(std::make_shared<PixelShader11>());

		const bool preload = graphics::ConfigBool(u"D3D11.bPreloadShader", false);

		std::vector<String> names;
		if (!ReadNames(String(Folder) + u"VS.txt", names))
			return false;
		for (const String& name : names)
		{
			VertexShader vs(String(Folder) + name + u".vs", preload);
			// For a name listed twice the first entry stays.
			m_vertexShaders.try_emplace(name, vs);
		}

		names.clear();
		if (!ReadNames(String(Folder) + u"PS.txt", names))
			return false;
		for (const String& name : names)
		{
			PixelShader ps(String(Folder) + name + u".ps", preload);
			m_pixelShaders.try_emplace(name, ps);
		}

		if (m_context)
		{
			m_context->VSSetShader(nullptr);
			m_context->PSSetShader(nullptr);
		}
		return true;
	}

	void CShaderD3D11::loadCompiler()
	{
		// Marked before the attempt, so that a missing or unusable module is not looked for again
		// at each compile.
		m_compilerTried = true;
		switch (platform::shader::LoadShaderModule(m_compiler))
		{
		case platform::shader::LoadState::Loaded:
			Log(LogLevel::Info, u"d3dcompiler_47.dll をロードしました。");
			break;
		case platform::shader::LoadState::NoEntry:
			Log(LogLevel::Error, u"D3DCompileFromFile() が見つかりませんでした。");
			break;
		case platform::shader::LoadState::Missing:
			// init may have reported the absence already, and it is told only once.
			if (!m_compilerAbsenceLogged)
				Log(LogLevel::Info, u"engine/dll/D3D/d3dcompiler_47.dll が見つかりませんでした。");
			m_compilerAbsenceLogged = true;
			break;
		}
	}

	// Wraps compileFile so that running out of memory becomes a logged failure with an empty out.
	bool CShaderD3D11::compile(const String& path, MemoryReader& out, uint32 stage, const String& entryPoint, uint32 flags)
	{
		try
		{
			return compileFile(path, out, stage, entryPoint, flags);
		}
		catch (const std::bad_alloc&)
		{
			out = MemoryReader();
			Log(LogLevel::Fail, u"CompileShader() シェーダファイル \"", path, u"\" をコンパイルできませんでした (", OutOfMemoryReason, u")");
			return false;
		}
	}

	// Reads the source, asks the cache and runs the compiler only on a miss. File errors are
	// written into result.messages in the form of compiler messages, so that one block below
	// reports both kinds. Empty messages before the compile mean that the source was read
	// completely.
	bool CShaderD3D11::compileFile(const String& path, MemoryReader& out, uint32 stage, const String& entryPoint, uint32 flags)
	{
		if (!m_compilerTried)
			loadCompiler();
		if (!m_compiler)
		{
			Log(LogLevel::Error, u"d3dcompiler_47.dll をロードしていないので、シェーダをコンパイルできません。");
			return false;
		}

		platform::shader::Request request;
		request.path = Unicode::ToUTF8(path);
		request.entryPoint = Unicode::ToUTF8(entryPoint);
		// Any stage value other than 1 compiles as a vertex shader.
		request.stage = stage == 1 ? platform::shader::Stage::Pixel : platform::shader::Stage::Vertex;
		request.warningsAsErrors = (flags & WarningsAreErrors) != 0;
		platform::shader::Result result;
		BinaryReader reader(path);
		if (!reader.isOpened())
			result.messages = request.path + ": error: cannot open the file\n";
		else if (reader.size() > int64(request.limits.sourceBytes))
			result.messages = request.path + ": error: the file is larger than " + std::to_string(request.limits.sourceBytes) + " bytes\n";
		else
		{
			request.source.resize(std::size_t(reader.size()));
			if (reader.read(request.source.data(), reader.size()) != reader.size())
				result.messages = request.path + ": error: cannot read the file\n";
		}
		reader.close();

		CompiledShaderCache::Key key;
		if (result.messages.empty())
		{
			// The key holds the source text itself, so an edited file misses the cache although
			// its path is the same. Entry point, stage and flags also separate entries.
			key = CompiledShaderCache::Key{ request.path, request.source, request.entryPoint, uint32(request.stage), flags };
			if (const std::string* program = m_compiled.find(key))
			{
				out = CopyOf(*program);
				return true;
			}
			m_compiler->compile(request, result);
			++m_compilerRuns;
		}

		if (!result.ok)
		{
			Log(LogLevel::Fail, u"CompileShader() シェーダファイル \"", path, u"\" のコンパイルに失敗しました。");
			// Logs one line per message and leaves out empty ones: "a\n\nb" gives the two lines
			// "a" and "b". The last line needs no newline.
			std::size_t start = 0;
			while (start < result.messages.size())
			{
				std::size_t end = result.messages.find('\n', start);
				if (end == std::string::npos)
					end = result.messages.size();
				if (end > start)
					Log(LogLevel::Fail, Unicode::FromUTF8(std::string_view(result.messages).substr(start, end - start)));
				start = end + 1;
			}
			return false;
		}
		// Warnings of a program that compiled go to the debugger output only.
		if (!result.messages.empty())
			std::fwrite(result.messages.data(), 1, result.messages.size(), stderr);
		// The copy has to come first, since the insert below moves the program away.
		out = CopyOf(result.program);
		m_compiled.insert(std::move(key), std::move(result.program), std::move(result.includes));
		return true;
	}

	// Gives the record's device object and creates it on the first call. A failure is not
	// remembered, so the next call tries again, while LogOnce keeps the failure line from
	// repeating. Without a device or bytecode the result is null.
	template <class Record>
	gpu::ShaderPtr CShaderD3D11::objectOf(Record& record, bool vertex)
	{
		if (record.shader)
			return record.shader;
		const uint8* code = record.bytecode.data();
		const int64 size = record.bytecode.size();
		if (m_device && code && size > 0)
			record.shader = deviceProgram(vertex, std::string_view(reinterpret_cast<const char*>(code), std::size_t(size)));
		if (!record.shader)
		{
			if (m_device && !m_device->lastShaderErrors().empty())
				Log(LogLevel::Debug, Unicode::FromUTF8(m_device->lastShaderErrors()));
			LogOnce(LogLevel::Fail, 0, vertex ? u"頂点シェーダの作成に失敗しました。" : u"ピクセルシェーダの作成に失敗しました。");
		}
		return record.shader;
	}

	// Shares one device object among records with the same stage and code. The list is ordered by
	// last use, newest first. The caller must have checked m_device, and failed creations are not
	// stored.
	gpu::ShaderPtr CShaderD3D11::deviceProgram(bool vertex, std::string_view code)
	{
		for (auto it = m_devicePrograms.begin(); it != m_devicePrograms.end(); ++it)
		{
			if (it->vertex == vertex && it->code == code)
			{
				// Moving the node within the list keeps the iterator valid, so the object can
				// still be read from it.
				m_devicePrograms.splice(m_devicePrograms.begin(), m_devicePrograms, it);
				return it->object;
			}
		}
		gpu::ShaderPtr object = vertex ? m_device->CreateVertexShader(code.data(), code.size()) : m_device->CreatePixelShader(code.data(), code.size());
		if (!object)
			return nullptr;
		// At the limit the entry used longest ago makes room, so the list never grows past
		// MaxDevicePrograms here.
		if (m_devicePrograms.size() >= MaxDevicePrograms)
			m_devicePrograms.pop_back();
		m_devicePrograms.push_front(DeviceProgram{ vertex, std::string(code), object });
		return object;
	}

	uint32 CShaderD3D11::createVertexShader(IReader& bytecode, bool preload)
	{
		if (!bytecode.isOpened())
		{
			Log(LogLevel::Fail, u"空の reader から VertexShader を作成することはできません。");
			return 0;
		}
		auto record = std::make_shared<VertexShader11>();
		bool ok = false;
		record->bytecode = ReadAll(bytecode, ok);
		// With preload a program the device rejects fails here and gets ID 0. Without it the ID is
		// handed out, and the failure shows only when objectOf is first called.
		if (ok && preload)
			ok = objectOf(*record, true) != nullptr;
		if (!ok)
		{
			Log(LogLevel::Fail, u"VertexShader の作成に失敗しました。");
			return 0;
		}
		return m_vertexTable.add(record);
	}

	// Works like createVertexShader, with the pixel table and the pixel stage.
	uint32 CShaderD3D11::createPixelShader(IReader& bytecode, bool preload)
	{
		if (!bytecode.isOpened())
		{
			Log(LogLevel::Fail, u"空の reader から PixelShader を作成することはできません。");
			return 0;
		}
		auto record = std::make_shared<PixelShader11>();
		bool ok = false;
		record->bytecode = ReadAll(bytecode, ok);
		if (ok && preload)
			ok = objectOf(*record, false) != nullptr;
		if (!ok)
		{
			Log(LogLevel::Fail, u"PixelShader の作成に失敗しました。");
			return 0;
		}
		return m_pixelTable.add(record);
	}

	void CShaderD3D11::releaseVertexShader(uint32 id)
	{
		m_vertexTable.release(id);
	}

	void CShaderD3D11::releasePixelShader(uint32 id)
	{
		m_pixelTable.release(id);
	}

	std::shared_ptr<VertexShader11> CShaderD3D11::getVertexShaderBinary(uint32 id)
	{
		return m_vertexTable.get(id);
	}

	std::shared_ptr<PixelShader11> CShaderD3D11::getPixelShaderBinary(uint32 id)
	{
		return m_pixelTable.get(id);
	}

	// Input layouts are created from this object, so asking for one can create the shader program.
	gpu::ShaderPtr CShaderD3D11::getVertexShaderObject(uint32 id)
	{
		auto record = m_vertexTable.get(id);
		return record ? objectOf(*record, true) : nullptr;
	}

	// Does nothing when the shader is bound already. Otherwise the handle itself is kept, so the
	// bound shader is held and not just its ID.
	void CShaderD3D11::setVertexShader(const String& name)
	{
		const VertexShader vs = getVertexShader(name);
		if (vs.id() == m_boundVertexShader.id())
			return;
		auto record = m_vertexTable.get(vs.id());
		gpu::ShaderPtr object = record ? objectOf(*record, true) : nullptr;
		if (m_context)
			m_context->VSSetShader(object);
		m_boundVertexShader = vs;
	}

	void CShaderD3D11::setPixelShader(const String& name)
	{
		setPixelShaderID(getPixelShader(name).id());
	}

	VertexShader CShaderD3D11::getVertexShader(const String& name)
	{
		// An unknown name gives the Null shader and no log line.
		auto it = m_vertexShaders.find(name);
		return it != m_vertexShaders.end() ? it->second : VertexShader();
	}

	PixelShader CShaderD3D11::getPixelShader(const String& name)
	{
		auto it = m_pixelShaders.find(name);
		return it != m_pixelShaders.end() ? it->second : PixelShader();
	}

	// Shared by setPixelShader and the post effect, so both keep the same record of what is bound.
	void CShaderD3D11::setPixelShaderID(uint32 id)
	{
		if (id == m_boundPixelShaderID)
			return;
		auto record = m_pixelTable.get(id);
		gpu::ShaderPtr object = record ? objectOf(*record, false) : nullptr;
		if (m_context)
			m_context->PSSetShader(object);
		m_boundPixelShaderID = id;
	}

	// A buffer of size 0 has no device object, in which case null is bound to the slot. Stages
	// other than vertex and pixel are ignored.
	void CShaderD3D11::setConstantBuffer(ShaderStage stage, uint32 slot, const ConstantBufferBase& buffer)
	{
		if (!m_context)
			return;
		const gpu::BufferPtr b = buffer.getBuffer();
		if (stage == ShaderStage::Vertex)
			m_context->VSSetConstantBuffers(slot, 1, &b);
		else if (stage == ShaderStage::Pixel)
			m_context->PSSetConstantBuffers(slot, 1, &b);
	}

	// ---- ConstantBufferBase ----

	ConstantBufferBase::ConstantBufferBase() : m_detail(std::make_shared<ConstantBufferDetail>()) {}

	// Has to be called before the first getBuffer, since a device buffer that exists keeps its
	// width. A size above MaxSize is refused and the old one stays.
	bool ConstantBufferBase::setSize(uint32 bytes)
	{
		if (bytes > MaxSize)
			return false;
		m_detail->size = bytes;
		return true;
	}

	uint32 ConstantBufferBase::size() const
	{
		return m_detail->size;
	}

	// Creates the device buffer on first use and keeps it in the shared detail, which is why a
	// const method can fill it in.
	gpu::BufferPtr ConstantBufferBase::getBuffer() const
	{
		if (m_detail->buffer)
			return m_detail->buffer;
		D3D11Core* core = D3D11Core::Get();
		if (m_detail->size == 0 || !core || !core->device.device())
			return nullptr;
		// A size of 20 gives (20 + 15) / 16 * 16 = 32 bytes; 16 stays 16.
		gpu::BufferDesc desc;
		// Uniform blocks come in 16-byte rows.
		desc.byteWidth = (m_detail->size + 15) / 16 * 16;
		desc.usage = gpu::Usage::Dynamic;
		desc.bindFlags = gpu::Bind::ConstantBuffer;
		desc.cpuWrite = true;
		m_detail->buffer = core->device.device()->CreateBuffer(desc, nullptr);
		return m_detail->buffer;
	}

	// The byte count must equal the size given to setSize, not the rounded width: for a size of
	// 20, 20 is accepted and 32 refused.
	bool ConstantBufferBase::update(const void* data, uint32 bytes)
	{
		const gpu::BufferPtr buffer = getBuffer();
		if (!buffer || bytes != m_detail->size || !data)
			return false;
		D3D11Core* core = D3D11Core::Get();
		gpu::Context* context = core ? core->device.context() : nullptr;
		void* mapped = nullptr;
		// Discarding drops the old contents, which fits because each update replaces the whole
		// size.
		if (!context || !context->Map(buffer, gpu::MapMode::WriteDiscard, mapped))
			return false;
		std::memcpy(mapped, data, bytes);
		context->Unmap(buffer);
		return true;
	}
}
