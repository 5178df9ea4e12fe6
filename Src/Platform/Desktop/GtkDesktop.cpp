// The desktop module: GTK beside SDL on the window thread, for the clipboard and the dialogs (DesktopModule.hpp).
#include <gtk/gtk.h>
#include <cstring>
#include "DesktopModule.hpp"
#include "../Dialog/GtkDialogs.hpp"

namespace tvl::platform::desktop
{
	namespace
	{
		GtkClipboard* Board()
		{
			return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
		}

		class GtkDesktop final : public IDesktop
		{
		public:
			bool start() override
			{
				// The window layer speaks X11, so the dialogs must too: a transient parent is an X window.
				gdk_set_allowed_backends("x11");
				// GTK's first opening of a display that is there fails now and then (a few processes in a hundred
				// under load) and succeeds right after: a few tries before the dialogs and the clipboard are given up
				// for the process.
				for (int attempt = 0; attempt < 5; ++attempt)
				{
					if (gtk_init_check(nullptr, nullptr) == TRUE)
						return true;
					g_usleep(100 * 1000);
				}
				return false;
			}

			void iterate() override
			{
				while (g_main_context_iteration(nullptr, FALSE))
				{
				}
			}

			bool hasText() override { return gtk_clipboard_wait_is_text_available(Board()) == TRUE; }
			bool hasImage() override { return gtk_clipboard_wait_is_image_available(Board()) == TRUE; }
			bool hasFiles() override { return gtk_clipboard_wait_is_uris_available(Board()) == TRUE; }

			std::string getText() override
			{
				std::string out;
				if (gchar* text = gtk_clipboard_wait_for_text(Board()))
				{
					out = text;
					g_free(text);
				}
				return out;
			}

			void setText(const std::string& utf8) override
			{
				gtk_clipboard_set_text(Board(), utf8.c_str(), int(utf8.size()));
			}

			bool getImage(std::vector<std::uint8_t>& rgba, int& width, int& height) override
			{
				GdkPixbuf* pixbuf = gtk_clipboard_wait_for_image(Board());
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
			}

			bool setImage(const std::uint8_t* rgba, int width, int height) override
			{
				// The alpha channel does not travel: what is pasted back is opaque.
				GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
				if (!pixbuf)
					return false;
				const int stride = gdk_pixbuf_get_rowstride(pixbuf);
				guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
				for (int y = 0; y < height; ++y)
					for (int x = 0; x < width; ++x)
						std::memcpy(pixels + std::ptrdiff_t(y) * stride + x * 3, rgba + (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4, 3);
				gtk_clipboard_set_image(Board(), pixbuf);
				g_object_unref(pixbuf);
				return true;
			}

			std::vector<std::string> getFiles() override
			{
				std::vector<std::string> files;
				if (gchar** uris = gtk_clipboard_wait_for_uris(Board()))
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
			}

			void clear() override
			{
				// Owning it with nothing offered empties it for every program.
				gtk_clipboard_set_text(Board(), "", 0);
				gtk_clipboard_clear(Board());
			}

			dialog::Answer runDialog(const dialog::Request& request, unsigned long ownerWindow) override
			{
				return dialog::RunGtk(request, ownerWindow);
			}
		};
	}
}

// The desktop module's one entry point (Gtk.cpp loads it with the first dialog or clipboard use).
extern "C" __attribute__((visibility("default"))) tvl::platform::desktop::IDesktop* TovelDesktopModule()
{
	static tvl::platform::desktop::GtkDesktop desktop;
	return &desktop;
}
