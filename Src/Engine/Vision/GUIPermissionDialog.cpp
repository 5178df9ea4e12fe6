#include "GUIPermissionDialog.hpp"
#include "../Window/ITovelWindow.hpp"

namespace tvl
{
	GUIPermissionDialog::GUIPermissionDialog(const PermissionQuestion& question)
		: m_gui(GUIStyle()), m_allowName(question.allowName), m_denyName(question.denyName)
	{
		m_gui.setTitle(question.title);
		m_gui.addln(GUIText::Create(question.text));
		m_gui.add(question.allowName, GUIButton::Create(question.allowLabel));
		m_gui.add(question.denyName, GUIButton::Create(question.denyLabel));
		m_gui.setCenter(Window::Center());
		m_gui.style().order = question.order;
	}

	Optional<bool> GUIPermissionDialog::pushed()
	{
		if (m_gui.button(m_allowName).pushed())
			return true;
		if (m_gui.button(m_denyName).pushed())
			return false;
		return none;
	}
}
