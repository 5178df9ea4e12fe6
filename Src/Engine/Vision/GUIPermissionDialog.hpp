#pragma once
#include "PermissionDialog.hpp"
#include "../Graphics/GUI.hpp"

namespace tvl
{
	// The permission question as a GUI panel of the engine; the panel goes with the dialog.
	class GUIPermissionDialog final : public IPermissionDialog
	{
	public:
		explicit GUIPermissionDialog(const PermissionQuestion& question);

		Optional<bool> pushed() override;

		const GUI& gui() const { return m_gui; }

	private:
		PermissionQuestion m_question;
		GUI m_gui;
	};

	// The webcam's dialog unless a test sets its own; null when the panel cannot be made.
	std::unique_ptr<IPermissionDialog> MakeGUIPermissionDialog(const PermissionQuestion& question);
}
