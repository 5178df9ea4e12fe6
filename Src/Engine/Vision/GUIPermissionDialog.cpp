/*
 * Shows a yes/no question as a GUI panel and reports which button was pushed. The buttons are
 * found again by the names in the stored question.
 */
#include "GUIPermissionDialog.hpp"
#include "../Window/ITovelWindow.hpp"

namespace tvl
{
	GUIPermissionDialog::GUIPermissionDialog(const PermissionQuestion& question) : m_question(question), m_gui(GUIStyle())
	{
		m_gui.setTitle(question.title);
		m_gui.addln(GUIText::Create(question.text));
		m_gui.add(question.allowName, GUIButton::Create(question.allowLabel));
		m_gui.add(question.denyName, GUIButton::Create(question.denyLabel));
		m_gui.setCenter(Window::Center());
		m_gui.style().order = question.order;
	}

	// Meant to be polled: none means still open, which differs from false for a refusal. Allow is
	// tested first.
	Optional<bool> GUIPermissionDialog::pushed()
	{
		if (m_gui.button(m_question.allowName).pushed())
			return true;
		if (m_gui.button(m_question.denyName).pushed())
			return false;
		return none;
	}

	std::unique_ptr<IPermissionDialog> MakeGUIPermissionDialog(const PermissionQuestion& question)
	{
		auto dialog = std::make_unique<GUIPermissionDialog>(question);
		// A panel the GUI component could not make would never be answered.
		if (dialog->gui().isEmpty())
			return nullptr;
		return dialog;
	}
}
