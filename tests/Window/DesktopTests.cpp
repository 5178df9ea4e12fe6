/*
 * Checks the desktop services: clipboard, dialogs without their module, file drops and the input
 * method. The clipboard tests use the display's real clipboard, filled by the engine or by an
 * Offer that talks to GTK directly. The drop tests feed made-up SDL events and need no display,
 * while the others skip without one. The test's thread plays the window thread wherever a service
 * has to be served from it, and log messages are counted to show that a missing feature is
 * reported once.
 */
#include <gtk/gtk.h>
#include <Engine/Window/ITovelClipboard.hpp>
#include <Engine/Window/ITovelDialog.hpp>
#include <Engine/Window/ITovelDragdrop.hpp>
#include <Engine/Window/ITovelIME.hpp>
#include <Platform/Desktop/Gtk.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "DesktopTestSupport.hpp"
#include "InputFixture.hpp"
#include "support/Libraries.hpp"
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::LogCapture;

namespace
{
	class Clipboard : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Comes before GTK starts because it also sets the environment variables that GTK
			// reads.
			if (!test::PrepareDesktop())
				GTEST_SKIP() << "needs a display";
			platform::SetWindowThread();
			// The other program's copies below talk to GTK directly.
			ASSERT_TRUE(platform::gtk::Start());
		}

		static ITovelClipboard* clipboard() { return TovelEngine::GetClipboard(); }

		TovelEngine m_engine;
	};

	// Another program's copy: it offers every kind that is asked for here, and answers each.
	struct Offer
	{
		bool text = false, image = false, uris = false;

		// GTK calls this when someone asks for the contents, not when they are offered. The info
		// value is the number that put() gave to the kind: 1 text, 2 picture, 3 files.
		static void Answer(GtkClipboard*, GtkSelectionData* data, guint info, gpointer)
		{
			if (info == 1)
				gtk_selection_data_set_text(data, "offered text", -1);
			else if (info == 2)
			{
				GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 2, 2);
				// The colour is packed as RGBA, so this is red 0x10, green 0x20, blue 0x30. The
				// pixbuf has no alpha channel, so the last byte has no effect.
				gdk_pixbuf_fill(p, 0x10203000);
				gtk_selection_data_set_pixbuf(data, p);
				g_object_unref(p);
			}
			else if (info == 3)
			{
				// The array ends with null, as GTK expects. The escapes cover a space (%20) and a
				// character of three UTF-8 bytes, so the reader must decode them to get the real
				// paths.
				gchar* uris[] = { const_cast<gchar*>("file:///tmp/a%20b.txt"), const_cast<gchar*>("file:///tmp/%E6%97%A5.txt"), nullptr };
				gtk_selection_data_set_uris(data, uris);
			}
		}

		void put() const
		{
			GtkTargetList* list = gtk_target_list_new(nullptr, 0);
			if (text)
				gtk_target_list_add_text_targets(list, 1);
			// TRUE limits the offer to picture formats that GdkPixbuf can write, since Answer has
			// to encode the picture in whichever one is asked for.
			if (image)
				gtk_target_list_add_image_targets(list, 2, TRUE);
			if (uris)
				gtk_target_list_add_uri_targets(list, 3);
			int count = 0;
			GtkTargetEntry* targets = gtk_target_table_new_from_list(list, &count);
			// GTK keeps its own copy of the targets, so the table is freed below. No user data is
			// passed and Answer is static, which lets the tests call put() on a temporary Offer.
			gtk_clipboard_set_with_data(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), targets, guint(count), &Answer, nullptr, nullptr);
			gtk_target_table_free(targets, count);
			gtk_target_list_unref(list);
		}
	};
}

TEST_F(Clipboard, TextRoundTripAndClear)
{
	// The emoji takes a surrogate pair in UTF-16, so a conversion that handles single units would
	// damage it.
	const String text = u"日本語 と 😀 text";
	clipboard()->setText(text);
	EXPECT_EQ(clipboard()->getContentType(), ClipboardContent::Text);
	EXPECT_EQ(clipboard()->getText(), text);
	clipboard()->clear();
	EXPECT_EQ(clipboard()->getContentType(), ClipboardContent::Empty);
	EXPECT_EQ(clipboard()->getText(), String());
	EXPECT_TRUE(clipboard()->getImage().isEmpty());
}

TEST_F(Clipboard, ImageRoundTripIsOpaque)
{
	Image image(3, 2);
	// Six different colours in a 3 by 2 picture reveal swapped channels, rows or sides. The alphas
	// vary to show that they are dropped without touching the colour: { 255, 0, 0, 0 } must come
	// back as { 255, 0, 0, 255 }.
	const Color pixels[6] = { { 255, 0, 0, 0 }, { 0, 255, 0, 128 }, { 0, 0, 255, 255 }, { 1, 2, 3, 4 }, { 250, 128, 7, 9 }, { 0, 0, 0, 0 } };
	std::copy(std::begin(pixels), std::end(pixels), image.begin());
	clipboard()->setImage(image);
	EXPECT_EQ(clipboard()->getContentType(), ClipboardContent::Image);
	const Image back = clipboard()->getImage();
	ASSERT_EQ(back.width(), 3u);
	ASSERT_EQ(back.height(), 2u);
	for (int i = 0; i < 6; ++i)
		EXPECT_EQ(back.data()[i], (Color{ pixels[i].r, pixels[i].g, pixels[i].b, 255 })) << i;
	EXPECT_EQ(clipboard()->getText(), String());
}

// Each offer drops the strongest kind of the one before, so the next kind in the order has to win.
TEST_F(Clipboard, TextComesBeforeAPictureAndAPictureBeforeFiles)
{
	Offer{ true, true, true }.put();
	EXPECT_EQ(clipboard()->getContentType(), ClipboardContent::Text);
	Offer{ false, true, true }.put();
	EXPECT_EQ(clipboard()->getContentType(), ClipboardContent::Image);
	EXPECT_EQ(clipboard()->getImage()[0][0], (Color{ 0x10, 0x20, 0x30, 255 }));
	Offer{ false, false, true }.put();
	EXPECT_EQ(clipboard()->getContentType(), ClipboardContent::FilePaths);
	EXPECT_EQ(clipboard()->getFilePaths(), (std::vector<FilePath>{ u"/tmp/a b.txt", u"/tmp/日.txt" }));
}

// Without the desktop module the clipboard and the dialogs are unavailable: each says so once in the log and nothing is
// copied or chosen; the module found later starts them.
TEST(DesktopModule, MissingModuleLeavesTheClipboardAndTheDialogsUnavailable)
{
	if (!test::PrepareDesktop())
		GTEST_SKIP() << "needs a display";
	// A module loaded by an earlier test would stay in the process and hide the missing one.
	if (test::LibraryLoaded("libtovel_desktop"))
		GTEST_SKIP() << "the desktop module is already loaded (each test runs in a process of its own under ctest)";
	platform::SetWindowThread();
	TovelEngine engine;
	LogCapture log;
	// Has to come before the first use of the clipboard, which is what looks for the module.
	platform::OverrideLibrary(platform::DesktopModuleName, "engine/dll/desktop/missing.so");
	ITovelClipboard* clipboard = TovelEngine::GetClipboard();
	clipboard->setText(u"lost");
	EXPECT_EQ(clipboard->getContentType(), ClipboardContent::Empty);
	EXPECT_EQ(clipboard->getText(), String());
	// Three calls on the clipboard, one message.
	EXPECT_EQ(log.countText(LogLevel::Info, "クリップボードはこの環境では使用できません。"), 1u);
	// Starts with a value, so an empty result below proves that the dialog call replaced it.
	Optional<FilePath> chosen = FilePath(u"unchanged");
	// The request runs on its own thread while this one serves the window mailbox. No dialog
	// appears, so the answering side has nothing to do.
	test::ServeWhile([&] { chosen = TovelEngine::GetDialog()->getOpenFile(u"Tovel open", u"", u""); }, [] {});
	EXPECT_FALSE(chosen);
	test::ServeWhile([&] { chosen = TovelEngine::GetDialog()->selectFolder(u""); }, [] {});
	EXPECT_FALSE(chosen);
	EXPECT_EQ(log.countText(LogLevel::Info, "ダイアログはこの環境では使用できません。"), 1u);
	EXPECT_FALSE(test::LibraryLoaded("libtovel_desktop"));

	platform::OverrideLibrary(platform::DesktopModuleName, "");
	const String text = u"kept";
	// The same clipboard pointer as before: the earlier failure must not be remembered for good.
	clipboard->setText(text);
	EXPECT_EQ(clipboard->getText(), text);
	EXPECT_TRUE(test::LibraryLoaded("libtovel_desktop"));
	clipboard->clear();
}

// Drops come as events from the window layer; no display is needed.
class Drops : public InputFixture
{
protected:
	void SetUp() override
	{
		InputFixture::SetUp();
		platform::SetWindowThread();
		SDL_InitSubSystem(SDL_INIT_EVENTS);
	}

	void TearDown() override
	{
		SDL_QuitSubSystem(SDL_INIT_EVENTS);
		InputFixture::TearDown();
	}

	// Plays one drop as SDL reports it: a begin event, one event per file, then a complete event.
	// The names are passed without a copy and are string literals, so the receiver must not free
	// or change them.
	void drop(std::initializer_list<const char*> files)
	{
		SDL_Event e{};
		e.type = SDL_DROPBEGIN;
		feed(e);
		for (const char* f : files)
		{
			e.type = SDL_DROPFILE;
			e.drop.file = const_cast<char*>(f);
			feed(e);
		}
		e.type = SDL_DROPCOMPLETE;
		// Otherwise the closing event would still carry the last file's name.
		e.drop.file = nullptr;
		feed(e);
	}

	static ITovelDragdrop* dragdrop() { return TovelEngine::GetDragdrop(); }
};

TEST_F(Drops, EachDropReplacesTheListWithFullPaths)
{
	setWindow(true, 150, 80);
	ASSERT_TRUE(dragdrop()->isAccepting());
	drop({ "/tmp/one.txt", "/tmp/some folder/two.png", "relative/three" });
	ASSERT_TRUE(dragdrop()->hasItems());
	EXPECT_EQ(dragdrop()->getDropPos(), (Point{ 50, 30 }));
	// The first drop was never taken, yet none of its files may appear below. The path with ".."
	// must come back resolved, as /tmp/four.txt.
	drop({ "/tmp/x/../four.txt", "/tmp/five.txt", "/tmp/six.txt" });
	const std::vector<FilePath> items = dragdrop()->takeItems();
	EXPECT_EQ(items, (std::vector<FilePath>{ u"/tmp/four.txt", u"/tmp/five.txt", u"/tmp/six.txt" }));
	EXPECT_FALSE(dragdrop()->hasItems());
	// Taking the items empties the list, so a second take gets nothing.
	EXPECT_TRUE(dragdrop()->takeItems().empty());
}

TEST_F(Drops, RefusingDropsForgetsWhatWasNotTaken)
{
	drop({ "/tmp/one.txt" });
	dragdrop()->setAccept(false);
	EXPECT_FALSE(dragdrop()->isAccepting());
	EXPECT_FALSE(dragdrop()->hasItems());
	// A drop made while refusing is lost, not kept for later: after accepting again, two.txt is
	// the single item.
	drop({ "/tmp/late.txt" });
	EXPECT_FALSE(dragdrop()->hasItems());
	dragdrop()->setAccept(true);
	drop({ "/tmp/two.txt" });
	EXPECT_EQ(dragdrop()->takeItems(), std::vector<FilePath>{ u"/tmp/two.txt" });
}

TEST(IME, CompositionIsPlacedAndTheFontIsReportedOnce)
{
	if (!test::PrepareDesktop())
		GTEST_SKIP() << "needs a display";
	TovelEngine engine;
	ASSERT_TRUE(platform::InitVideo());
	SDL_Window* window = platform::CreateMainWindow("ime", 0, 0, 64, 64, true, false);
	ASSERT_NE(window, nullptr);
	// Capturing starts after the window exists, so messages from creating it cannot upset the
	// count.
	LogCapture log;
	ITovelIME* ime = TovelEngine::GetIME();
	ime->onStartComposition();
	EXPECT_TRUE(log.texts().empty()) << "nothing to place without a window";
	ime->setWindow(window);
	ime->onStartComposition();
	// The second start must add no message, which leaves the single entry expected below.
	ime->onStartComposition();
	ASSERT_EQ(log.texts().size(), 1u);
	EXPECT_EQ(log.texts()[0].second, "IME の変換フォントはこの環境では設定できません。");
	platform::DestroyWindow(window);
}
