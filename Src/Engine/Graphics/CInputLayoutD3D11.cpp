/*
 * Keeps input layouts in a handle table and binds them to the device context. Both init and create
 * build their records through makeRecord, which ties the elements to the device object of a vertex
 * shader. The shader manager therefore has to hold its "Sprite" shader before init runs, or init
 * fails. A bound layout is remembered, so that binding it again costs nothing.
 */
#include "CInputLayoutD3D11.hpp"
#include <new>
#include "D3D11Core.hpp"
#include "ITovelShader.hpp"
#include "../Core/Log.hpp"
#include "../Core/TovelEngine.hpp"

namespace tvl
{
	ITovelInputLayout* ITovelInputLayout::Create()
	{
		return new CInputLayoutD3D11();
	}

	void InputLayoutHandle::Release(uint32 id)
	{
		if (ITovelInputLayout* layouts = TovelEngine::GetInputLayout())
			layouts->release(id);
	}

	InputLayout::InputLayout(const std::vector<InputElementDesc>& elements, const VertexShader& shader)
	{
		ITovelInputLayout* layouts = TovelEngine::GetInputLayout();
		if (!layouts)
			return;
		// Without memory for it the layout is the Null layout.
		try
		{
			// A refused adopt is raised as std::bad_alloc so that it ends in the same handler as a
			// failed allocation.
			if (!adopt(layouts->create(elements, shader)))
				throw std::bad_alloc();
		}
		catch (const std::bad_alloc&)
		{
			release();
			Log(LogLevel::Fail, u"InputLayout: ", uint64(elements.size()), u" 個の要素の InputLayout を作成できませんでした (", OutOfMemoryReason, u")");
		}
	}

	CInputLayoutD3D11::~CInputLayoutD3D11()
	{
		// The bound handle goes first, so that a release it causes still finds the table filled.
		m_bound.reset();
		m_table.clear();
	}

	std::shared_ptr<InputLayout11> CInputLayoutD3D11::makeRecord(const std::vector<InputElementDesc>& elements, const VertexShader& shader)
	{
		auto record = std::make_shared<InputLayout11>();
		// Such a record comes back without a layout and without a log line; callers test its
		// initialized flag.
		if (elements.empty() || shader.isEmpty())
			return record;
		D3D11Core* core = D3D11Core::Get();
		ITovelShader* shaders = TovelEngine::GetShader();
		// Asking for the object creates it on demand when the shader was not preloaded.
		gpu::ShaderPtr program = shaders ? shaders->getVertexShaderObject(shader.id()) : nullptr;
		std::vector<gpu::InputElement> converted;
		for (const InputElementDesc& e : elements)
			converted.push_back({ e.semanticName, e.semanticIndex, e.format, e.inputSlot, e.alignedByteOffset, e.inputSlotClass, e.instanceDataStepRate });
		if (core && core->device.device() && program)
			record->layout = core->device.device()->CreateInputLayout(converted.data(), uint32(converted.size()), program);
		if (!record->layout)
		{
			Log(LogLevel::Fail, u"InputLayout の作成に失敗しました。");
			return record;
		}
		record->initialized = true;
		return record;
	}

	bool CInputLayoutD3D11::init()
	{
		const std::vector<InputElementDesc> sprite = {
			{ "POSITION", 0, 16, 0, 0, 0, 0 },
			{ "TEXCOORD", 0, 16, 0, 8, 0, 0 },
			{ "COLOR", 0, 28, 0, 16, 0, 0 },
		};
		ITovelShader* shaders = TovelEngine::GetShader();
		// Without a shader manager an empty shader is passed, which makeRecord turns down, so init
		// returns false.
		auto record = makeRecord(sprite, shaders ? shaders->getVertexShader(u"Sprite") : VertexShader());
		if (!record->initialized)
		{
			Log(LogLevel::Fail, u"Null InputLayout の作成に失敗しました。");
			return false;
		}
		m_table.setNullData(record);
		return true;
	}

	uint32 CInputLayoutD3D11::create(const std::vector<InputElementDesc>& elements, const VertexShader& shader)
	{
		if (elements.empty())
		{
			Log(LogLevel::Fail, u"空の InputElementDesc から InputLayout を作成することはできません。");
			return 0;
		}
		if (shader.isEmpty())
		{
			Log(LogLevel::Fail, u"空の VertexShader から InputLayout を作成することはできません。");
			return 0;
		}
		// Every failure in create ends as ID 0, and only an initialized record enters the table.
		auto record = makeRecord(elements, shader);
		if (!record->initialized)
		{
			Log(LogLevel::Fail, u"InputLayout の作成に失敗しました。");
			return 0;
		}
		return m_table.add(record);
	}

	void CInputLayoutD3D11::release(uint32 id)
	{
		m_table.release(id);
	}

	void CInputLayoutD3D11::bind(const InputLayout& layout)
	{
		if (m_bound && m_bound->id() == layout.id())
			return;
		auto record = m_table.get(layout.id());
		D3D11Core* core = D3D11Core::Get();
		if (core && core->device.context())
			core->device.context()->IASetInputLayout(record ? record->layout : nullptr);
		m_bound = layout;
	}

	// Forgetting the bound layout makes the next bind reach the context even when it names the
	// same layout.
	void CInputLayoutD3D11::unbind()
	{
		D3D11Core* core = D3D11Core::Get();
		if (core && core->device.context())
			core->device.context()->IASetInputLayout(nullptr);
		m_bound.reset();
	}
}
