#include "Clipboard.hpp"
#include <gtk/gtk.h>
#include <cstring>
#include "../Thread/WindowCalls.hpp"
#include "Gtk.hpp"

namespace tvl::platform::clipboard
{
	namespace
	{
		// The clipboard of the window thread's GTK, or null when GTK cannot start.
		GtkClipboard* Board()
		{
			return gtk::Start() ? gtk_clipboard_get(GDK_SELECTION_CLIPBOARD) : nullptr;
		}

		template <class F>
		auto OnWindowThread(F f)
		{
			decltype(f(static_cast<GtkClipboard*>(nullptr))) result{};
			RunOnWindowThread([&] {
				if (GtkClipboard* board = Board())
					result = f(board);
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
		return OnWindowThread([](GtkClipboard* b) { return gtk_clipboard_wait_is_text_available(b) == TRUE; });
	}

	bool HasImage()
	{
		return OnWindowThread([](GtkClipboard* b) { return gtk_clipboard_wait_is_image_available(b) == TRUE; });
	}

	bool HasFiles()
	{
		return OnWindowThread([](GtkClipboard* b) { return gtk_clipboard_wait_is_uris_available(b) == TRUE; });
	}

	std::string GetText()
	{
		return OnWindowThread([](GtkClipboard* b) {
			std::string out;
			if (gchar* text = gtk_clipboard_wait_for_text(b))
			{
				out = text;
				g_free(text);
			}
			return out;
		});
	}

	void SetText(const std::string& utf8)
	{
		OnWindowThread([&](GtkClipboard* b) {
			gtk_clipboard_set_text(b, utf8.c_str(), int(utf8.size()));
			return true;
		});
	}

	bool GetImage(std::vector<std::uint8_t>& rgba, int& width, int& height)
	{
		return OnWindowThread([&](GtkClipboard* b) {
			GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(b);
			if (!pixbuf)
				return false;
			const bool ok = gdk_pixbuf_get_colorspace(pixbuf) == GDK_COLORSPACE_RGB && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8
				&& gdk_pixbuf_get_n_channels(pixbuf) >= 3;
			if (ok)
			{
				width = gdk_pixbuf_get_width(pixbuf);
				height = gdk_pixbuf_get_height(pixbuf);
				const int stride = gdk_pixbuf_get_rowstride(pixbuf);
				const int channels = gdk_pixbuf_get_n_channels(pixbuf);
				const guchar* pixels = gdk_pixbuf_read_pixels(pixbuf);
				rgba.assign(std::size_t(width) * std::size_t(height) * 4, 255);
				for (int y = 0; y < height; ++y)
				{
					const guchar* row = pixels + std::ptrdiff_t(y) * stride;
					std::uint8_t* out = rgba.data() + std::size_t(y) * std::size_t(width) * 4;
					for (int x = 0; x < width; ++x)
						std::memcpy(out + x * 4, row + x * channels, 3);
				}
			}
			g_object_unref(pixbuf);
			return ok;
		});
	}

	bool SetImage(const std::uint8_t* rgba, int width, int height)
	{
		if (!rgba || width <= 0 || height <= 0)
			return false;
		return OnWindowThread([&](GtkClipboard* b) {
			// The alpha channel does not travel: what is pasted back is opaque.
			GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
			if (!pixbuf)
				return false;
			const int stride = gdk_pixbuf_get_rowstride(pixbuf);
			guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
			for (int y = 0; y < height; ++y)
				for (int x = 0; x < width; ++x)
					std::memcpy(pixels + std::ptrdiff_t(y) * stride + x * 3, rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4, 3);
			gtk_clipboard_set_image(b, pixbuf);
			g_object_unref(pixbuf);
			return true;
		});
	}

	std::vector<std::string> GetFiles()
	{
		return OnWindowThread([](GtkClipboard* b) {
			std::vector<std::string> files;
			if (gchar** uris = gtk_clipboard_wait_for_uris(b))
			{
				for (gchar** u = uris; *u; ++u)
				{
					if (gchar* path = g_filename_from_uri(*u, nullptr, nullptr))
					{
						files.emplace_back(path);
						g_free(path);
					}
				}
				g_strfreev(uris);
			}
			return files;
		});
	}

	void Clear()
	{
		OnWindowThread([](GtkClipboard* b) {
			// Owning it with nothing offered empties it for every program.
			gtk_clipboard_set_text(b, "", 0);
			gtk_clipboard_clear(b);
			return true;
		});
	}
}
