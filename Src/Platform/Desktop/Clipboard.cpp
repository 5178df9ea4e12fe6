/*
 * Passes each clipboard call to the desktop module on the window thread, starting GTK on first
 * use. Results come back through a local captured by reference, so RunOnWindowThread must not
 * return before the job has run.
 */
#include "Clipboard.hpp"
#include "../Thread/WindowCalls.hpp"
#include "DesktopModule.hpp"
#include "Gtk.hpp"

namespace tvl::platform::clipboard
{
	namespace
	{
		template <class F>
		auto OnWindowThread(F f)
		{
			// The null pointer is not dereferenced: decltype only takes f's return type. The
			// value-initialised result, false or empty, is what the caller gets when GTK does not
			// start.
			decltype(f(*static_cast<desktop::IDesktop*>(nullptr))) result{};
			RunOnWindowThread([&] {
				if (gtk::Start())
					result = f(*gtk::Desktop());
			});
			return result;
		}
	}

	bool Available()
	{
		bool ready = false;
		RunOnWindowThread([&] { ready = gtk::Start(); });
		return ready;
	}

	bool HasText()
	{
		return OnWindowThread([](desktop::IDesktop& d) { return d.hasText(); });
	}

	bool HasImage()
	{
		return OnWindowThread([](desktop::IDesktop& d) { return d.hasImage(); });
	}

	bool HasFiles()
	{
		return OnWindowThread([](desktop::IDesktop& d) { return d.hasFiles(); });
	}

	std::string GetText()
	{
		return OnWindowThread([](desktop::IDesktop& d) { return d.getText(); });
	}

	void SetText(const std::string& utf8)
	{
		OnWindowThread([&](desktop::IDesktop& d) {
			d.setText(utf8);
			// A dummy value: OnWindowThread declares a variable of the lambda's return type, which
			// cannot be void.
			return true;
		});
	}

	bool GetImage(std::vector<std::uint8_t>& rgba, int& width, int& height)
	{
		return OnWindowThread([&](desktop::IDesktop& d) { return d.getImage(rgba, width, height); });
	}

	bool SetImage(const std::uint8_t* rgba, int width, int height)
	{
		if (!rgba || width <= 0 || height <= 0)
			return false;
		return OnWindowThread([&](desktop::IDesktop& d) { return d.setImage(rgba, width, height); });
	}

	std::vector<std::string> GetFiles()
	{
		return OnWindowThread([](desktop::IDesktop& d) { return d.getFiles(); });
	}

	void Clear()
	{
		OnWindowThread([](desktop::IDesktop& d) {
			d.clear();
			return true;
		});
	}
}
