/*
 * Builds the GTK dialog for a request, runs it modally and turns the user's choice into an Answer.
 * RunGtk drives the steps: CreateDialog makes and fills the widget, SetTransientFor ties it to the
 * owner's X window, and ReadAnswer copies the result out before the widget is destroyed. File
 * filters are callbacks reading patterns from a store that RunGtk owns, so the store must outlive
 * the dialog. The last owner's wrapper stays in globals between calls, so calls belong on one
 * thread.
 */
#include "GtkDialogs.hpp"
#include <gtk/gtk.h>
#include <gdk/gdkx.h>
#include <pango/pangocairo.h>
#include <fnmatch.h>

// Part of the desktop module: the common dialogs on GTK.
namespace tvl::platform::dialog
{
	namespace
	{
		// Patterns match as on the desktop the engine comes from: without regard to case.
		gboolean MatchesFilter(const GtkFileFilterInfo* info, gpointer data)
		{
			const auto* patterns = static_cast<const std::vector<std::string>*>(data);
			if (!info->display_name)
				return FALSE;
			// One matching pattern is enough (fnmatch returns 0 on a match); an empty list accepts
			// nothing.
			for (const std::string& p : *patterns)
				if (fnmatch(p.c_str(), info->display_name, FNM_CASEFOLD) == 0)
					return TRUE;
			return FALSE;
		}

		// The chooser hands over an allocated string, copied and freed here; when it has no
		// filename to give, the result stays empty.
		std::string TakeFilename(GtkWidget* chooser)
		{
			std::string path;
			if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)))
			{
				path = name;
				g_free(name);
			}
			return path;
		}

		GdkRGBA ToRGBA(std::uint32_t colorref)
		{
			// Red sits in the low byte: 0x00FF8000 becomes red 0, green 128/255 and blue 1.
			return GdkRGBA{ (colorref & 0xFF) / 255.0, ((colorref >> 8) & 0xFF) / 255.0, ((colorref >> 16) & 0xFF) / 255.0, 1.0 };
		}

		std::uint32_t ToColorRef(const GdkRGBA& c)
		{
			// Clamps first, then adds 0.5 to round to the nearest step, so a byte that went
			// through ToRGBA comes back unchanged instead of being truncated one lower.
			const auto byte = [](double v) { return std::uint32_t(v <= 0 ? 0 : v >= 1 ? 255 : int(v * 255.0 + 0.5)); };
			return byte(c.red) | (byte(c.green) << 8) | (byte(c.blue) << 16);
		}

		// A family that is not installed would leave the dialog with nothing chosen: the font the
		// desktop uses in its place is chosen instead.
		void UseInstalledFamily(PangoFontDescription* desc)
		{
			PangoFontMap* map = pango_cairo_font_map_get_default();
			PangoContext* context = pango_font_map_create_context(map);
			// Pango loads the closest font it has, and describing that font reveals the family
			// really used. Only the family is written back, so the requested size stays.
			if (PangoFont* font = pango_font_map_load_font(map, context, desc))
			{
				PangoFontDescription* real = pango_font_describe(font);
				if (const char* family = pango_font_description_get_family(real))
					pango_font_description_set_family(desc, family);
				pango_font_description_free(real);
				g_object_unref(font);
			}
			g_object_unref(context);
		}

		// The filter patterns live in the store, sized by the caller, for as long as the dialog runs.
		GtkWidget* CreateDialog(const Request& request, std::vector<std::vector<std::string>>& filterStore)
		{
			// The colour, folder and font dialogs have titles of their own.
			Request r = request;
			// Open and save requests without a title keep an empty one.
			if (r.title.empty())
				r.title = r.kind == Kind::Color ? "色の設定" : r.kind == Kind::Font ? "フォント" : r.kind == Kind::Folder ? "フォルダーの参照" : "";
			switch (r.kind)
			{
			case Kind::OpenFile:
			case Kind::SaveFile:
			case Kind::Folder:
			{
				const GtkFileChooserAction action = r.kind == Kind::OpenFile ? GTK_FILE_CHOOSER_ACTION_OPEN
					: r.kind == Kind::SaveFile ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
				const char* accept = r.kind == Kind::OpenFile ? "_Open" : r.kind == Kind::SaveFile ? "_Save" : "_Select";
				GtkWidget* d = gtk_file_chooser_dialog_new(r.title.c_str(), nullptr, action, "_Cancel", GTK_RESPONSE_CANCEL,
					accept, GTK_RESPONSE_ACCEPT, nullptr);
				GtkFileChooser* chooser = GTK_FILE_CHOOSER(d);
				// The answer is a plain path, so locations that have none are kept out.
				gtk_file_chooser_set_local_only(chooser, TRUE);
				if (r.kind == Kind::SaveFile)
					gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
				if (!r.initialFolder.empty())
					gtk_file_chooser_set_current_folder(chooser, r.initialFolder.c_str());
				for (std::size_t i = 0; i < r.filters.size(); ++i)
				{
					GtkFileFilter* filter = gtk_file_filter_new();
					gtk_file_filter_set_name(filter, r.filters[i].name.c_str());
					// GTK keeps only the address of this element. The store already has one slot
					// per filter and must not be resized while the dialog lives, or the callback
					// would read freed memory.
					filterStore[i] = r.filters[i].patterns;
					gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_DISPLAY_NAME, &MatchesFilter, &filterStore[i], nullptr);
					gtk_file_chooser_add_filter(chooser, filter);
				}
				gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
				return d;
			}
			case Kind::Color:
			{
				GtkWidget* d = gtk_color_chooser_dialog_new(r.title.c_str(), nullptr);
				GtkColorChooser* chooser = GTK_COLOR_CHOOSER(d);
				gtk_color_chooser_set_use_alpha(chooser, FALSE);
				GdkRGBA custom[16];
				for (int i = 0; i < 16; ++i)
					custom[i] = ToRGBA(r.customColors[std::size_t(i)]);
				// Sixteen colours at eight per line give two rows; adding a palette also removes
				// GTK's default ones.
				gtk_color_chooser_add_palette(chooser, GTK_ORIENTATION_HORIZONTAL, 8, 16, custom);
				const GdkRGBA initial = ToRGBA(r.initialColor);
				gtk_color_chooser_set_rgba(chooser, &initial);
				return d;
			}
			case Kind::Font:
			{
				GtkWidget* d = gtk_font_chooser_dialog_new(r.title.c_str(), nullptr);
				PangoFontDescription* desc = pango_font_description_new();
				pango_font_description_set_family(desc, r.fontFamily.c_str());
				// Pango counts sizes in 1/PANGO_SCALE of a point: 12 points are stored as 12 *
				// 1024 = 12288.
				pango_font_description_set_size(desc, r.fontPoints * PANGO_SCALE);
				UseInstalledFamily(desc);
				gtk_font_chooser_set_font_desc(GTK_FONT_CHOOSER(d), desc);
				pango_font_description_free(desc);
				return d;
			}
			}
			return nullptr;
		}

		void ReadAnswer(const Request& r, GtkWidget* d, Answer& a)
		{
			switch (r.kind)
			{
			case Kind::OpenFile:
			case Kind::SaveFile:
			case Kind::Folder:
				a.path = TakeFilename(d);
				// Overrides the acceptance set by RunGtk: a confirmed dialog without a usable path
				// counts as not accepted.
				a.accepted = !a.path.empty();
				break;
			case Kind::Color:
			{
				GdkRGBA c{};
				gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(d), &c);
				a.color = ToColorRef(c);
				break;
			}
			case Kind::Font:
				if (PangoFontDescription* desc = gtk_font_chooser_get_font_desc(GTK_FONT_CHOOSER(d)))
				{
					if (const char* family = pango_font_description_get_family(desc))
						a.fontFamily = family;
					// Multiplying before dividing keeps the fraction: 10.5 points are 10752 units,
					// and 107520 / 1024 gives 105 tenths.
					a.fontSizeTenths = pango_font_description_get_size(desc) * 10 / PANGO_SCALE;
					a.fontWeight = int(pango_font_description_get_weight(desc));
					// Oblique counts as italic too.
					a.fontItalic = pango_font_description_get_style(desc) != PANGO_STYLE_NORMAL;
					pango_font_description_free(desc);
				}
				else
				{
					a.accepted = false;
				}
				break;
			}
		}

		// The owner's wrapper is kept: releasing a foreign window's wrapper may take the window with it.
		GdkWindow* g_parent = nullptr;
		// The X window id g_parent was made for; another owner's id makes SetTransientFor create a
		// new wrapper.
		unsigned long g_parentId = 0;

		// Makes the dialog a child of the engine's window, so that it stays above it.
		void SetTransientFor(GtkWidget* widget, unsigned long owner)
		{
			if (!owner)
				return;
			GdkDisplay* display = gdk_display_get_default();
			// X window ids mean nothing on another GDK backend; the dialog then runs without a
			// parent.
			if (!display || !GDK_IS_X11_DISPLAY(display))
				return;
			// The widget has no GdkWindow until it is realized, and the call below needs one
			// before the dialog is shown.
			gtk_widget_realize(widget);
			if (!g_parent || g_parentId != owner)
			{
				// Gives null when the X window does not exist; the next call then tries again,
				// even for the same id.
				g_parent = gdk_x11_window_foreign_new_for_display(display, owner);
				g_parentId = owner;
			}
			if (g_parent)
				gdk_window_set_transient_for(gtk_widget_get_window(widget), g_parent);
		}
	}

	Answer RunGtk(const Request& r, unsigned long owner)
	{
		Answer a;
		std::vector<std::vector<std::string>> filterStore(r.filters.size());
		GtkWidget* d = CreateDialog(r, filterStore);
		if (!d)
			return a;
		SetTransientFor(d, owner);
		const gint response = gtk_dialog_run(GTK_DIALOG(d));
		// The file dialogs' buttons answer ACCEPT, while GTK's own colour and font dialogs answer
		// OK.
		if (response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK)
		{
			a.accepted = true;
			ReadAnswer(r, d, a);
		}
		gtk_widget_destroy(d);
		// Let the dialog leave the screen before the caller goes on.
		while (gtk_events_pending())
			gtk_main_iteration();
		return a;
	}
}
