#pragma once
#include "PermissionDialog.hpp"
#include "../Graphics/GUI.hpp"

namespace tvl
{
	// The question as a panel of the GUI component; the panel goes with the dialog.
	class GUIPermissionDialog final : public IPermissionDialog
	{
	public:
		explicit GUIPermissionDialog(const PermissionQuestion& question);

		Optional<bool> pushed() override;

		const GUI& gui() const { return m_gui; }

	private:
		GUI m_gui;
		String m_allowName, m_denyName;
	};
}
