/*
 * Loads models from files into a table of shared records and answers their nodes by id; create
 * returns 0 for an empty path, a failed load or too little memory.
 */
#include "CModel.hpp"
#include <new>
#include "../Core/Log.hpp"

namespace tvl
{
	ITovelModel* ITovelModel::Create()
	{
		return new CModel();
	}

	CModel::~CModel()
	{
		m_table.clear();
	}

	bool CModel::init()
	{
		// A ModelData made without a path serves as the table's null data.
		m_table.setNullData(std::make_shared<ModelData>());
		return true;
	}

	uint32 CModel::create(const String& path)
	{
		if (path.empty())
		{
			Log(LogLevel::Fail, u"CModel: 空のファイルパスです。");
			return 0;
		}
		try
		{
			auto model = std::make_shared<ModelData>(path);
			if (!model->loaded)
			{
				Log(LogLevel::Fail, u"CModel: Model の作成に失敗しました。");
				return 0;
			}
			return m_table.add(model);
		}
		catch (const std::bad_alloc&)
		{
			// The meshes of a file that was read, or the model's record, that memory cannot hold.
			Log(LogLevel::Fail, u"CModel: \"", path, u"\" の Model を作成できませんでした (", OutOfMemoryReason, u")");
			return 0;
		}
	}

	void CModel::release(uint32 id)
	{
		m_table.release(id);
	}

	const std::vector<ModelNode>& CModel::nodes(uint32 id) const
	{
		// Static, so the reference returned for an id without a record stays valid after the call.
		static const std::vector<ModelNode> none;
		auto model = m_table.get(id);
		return model ? model->nodes : none;
	}
}
