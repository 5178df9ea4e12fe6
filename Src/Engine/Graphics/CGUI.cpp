#include "CGUI.hpp"

namespace tvl
{
	ITovelGUI* ITovelGUI::Create()
	{
		return new CGUI();
	}
	bool CGUI::init()
	{
		return true;
	}

	void CGUI::update()
	{
	}

	void CGUI::draw()
	{
	}
}
