/*
 * Checks the file, colour, font and message dialogs from the engine's call to the value it
 * returns. A request made by the engine is answered from elsewhere while test::ServeWhile runs, so
 * each test passes it the request and whatever plays the user. The Dialogs tests press keys in
 * real windows and need a display. DialogRequests puts a handler in the dialogs' place, which
 * shows exactly what was asked and how raw answers are converted. The message box test does both,
 * first without windows and then with them.
 */
#include <Engine/Window/ITovelDialog.hpp>
#include <Engine/Window/ITovelMessageBox.hpp>
#include <Engine/Core/TovelEngine.hpp>
#include <Platform/Dialog/Dialogs.hpp>
#include <Platform/Dialog/MessageBox.hpp>
#include <Platform/Video/Video.hpp>
#include "DesktopTestSupport.hpp"
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::TempFolder;
namespace dialog = platform::dialog;

namespace
{
	class Dialogs : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// Skipping in SetUp keeps the test body from running, so no test waits for a window
			// that can't appear.
			if (!test::PrepareOwnDesktop())
				GTEST_SKIP() << "needs a display";
		}

		static ITovelDialog* dialogs() { return TovelEngine::GetDialog(); }

		TovelEngine m_engine;
		TempFolder m_dir;
	};

	// The defaults suit answers in which only acceptance matters; the font test fills in the rest
	// itself.
	dialog::Answer Picked(const std::string& path = "", uint32 color = 0)
	{
		dialog::Answer a;
		a.accepted = true;
		a.path = path;
		a.color = color;
		return a;
	}

	dialog::Answer Cancelled()
	{
		return dialog::Answer();
	}

	// Answers the dialog titled so with keys once it shows; keys that came before the dialog took
	// them are sent again until it goes.
	std::function<void()> Answer(const std::string& title, std::initializer_list<std::string> keys)
	{
		// The keys are copied because the returned function runs after this call has ended, when
		// the initializer list's own storage may be gone.
		std::vector<std::string> list(keys);
		return [title, list] {
			const std::string window = test::WaitForWindow(title);
			// This leaves only the lambda, so the test goes on and its own checks still run.
			ASSERT_FALSE(window.empty()) << title << " never showed";
			// Up to five rounds, each pausing 0.3 seconds, sending the keys and then waiting up to
			// 2 seconds for the window to go. A dialog that ignores everything therefore fails
			// after roughly 12 seconds instead of hanging.
			for (int attempt = 0; attempt < 5 && test::IsShown(window, title); ++attempt)
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(300));
				for (const std::string& k : list)
					test::TypeInto(window, { k });
				for (int wait = 0; wait < 20 && test::IsShown(window, title); ++wait)
					std::this_thread::sleep_for(std::chrono::milliseconds(100));
			}
			EXPECT_FALSE(test::IsShown(window, title)) << title << " did not take the keys";
		};
	}
}

TEST_F(Dialogs, OpenReturnsTheChosenFileAndCancelReturnsNothing)
{
	m_dir.write("pick me.txt", "x");
	Optional<FilePath> chosen;
	// Filters are pairs of lines, a name and then its patterns. Among the keys, an entry starting
	// with = is text to type, while the others name keys to press.
	test::ServeWhile([&] { chosen = dialogs()->getOpenFile(u"Tovel open", u"Text\n*.TXT\nAll\n*\n", m_dir.path()); },
		Answer("Tovel open", { "ctrl+l", "=" + m_dir.native("pick me.txt"), "Return" }));
	ASSERT_TRUE(chosen);
	EXPECT_EQ(*chosen, m_dir.path("pick me.txt"));

	// chosen still holds the file from before, so this also shows that cancelling clears it.
	test::ServeWhile([&] { chosen = dialogs()->getOpenFile(u"Tovel open", u"", m_dir.path()); }, Answer("Tovel open", { "Escape" }));
	EXPECT_FALSE(chosen);
}

TEST_F(Dialogs, SaveTakesANewName)
{
	Optional<FilePath> chosen;
	test::ServeWhile([&] { chosen = dialogs()->getSaveFile(u"Tovel save", u"Text\n*.txt\n", m_dir.path()); },
		Answer("Tovel save", { "ctrl+a", "=new file.txt", "Return" }));
	ASSERT_TRUE(chosen);
	EXPECT_EQ(*chosen, m_dir.path("new file.txt"));
	// The dialog only returns a name; creating the file is left to the caller.
	EXPECT_FALSE(m_dir.exists("new file.txt"));
}

TEST_F(Dialogs, ColourAndFontAnswerWithTheirStartingValues)
{
	Optional<Color> color;
	test::ServeWhile([&] { color = dialogs()->chooseColor(); }, Answer("色の設定", { "Return" }));
	ASSERT_TRUE(color);
	// Return is pressed without touching anything, so this is the colour the dialog starts with.
	EXPECT_EQ(*color, (Color{ 255, 255, 255, 255 }));
	test::ServeWhile([&] { color = dialogs()->chooseColor(); }, Answer("色の設定", { "Escape" }));
	EXPECT_FALSE(color);

	Optional<FontSelection> font;
	test::ServeWhile([&] { font = dialogs()->chooseFont(); }, Answer("フォント", { "Return" }));
	ASSERT_TRUE(font);
	EXPECT_EQ(font->size, 12);
	EXPECT_FALSE(font->name.empty());
	test::ServeWhile([&] { font = dialogs()->chooseFont(); }, Answer("フォント", { "Escape" }));
	EXPECT_FALSE(font);
}

// The engine's side of each dialog, with the dialogs answered in place of a user.
TEST(DialogRequests, WhatEachDialogIsAskedAndWhatItsAnswerBecomes)
{
	TovelEngine engine;
	TempFolder dir;
	std::vector<dialog::Request> asked;
	std::vector<dialog::Answer> answers;
	// Each request takes the front answer, so answers must hold one for every request before it is
	// served; front on an empty vector is undefined. The handler refers to this test's locals and
	// is therefore removed at the end.
	dialog::SetHandlerForTesting([&](const dialog::Request& r) {
		asked.push_back(r);
		dialog::Answer a = answers.front();
		answers.erase(answers.begin());
		return a;
	});
	// The handler answers by itself, so nobody has to play the user.
	const auto serve = [&](const std::function<void()>& request) { test::ServeWhile(request, [] {}); };
	ITovelDialog* d = TovelEngine::GetDialog();

	answers = { Picked("/tmp/x/../picked.png") };
	Optional<FilePath> path;
	serve([&] { path = d->getOpenFile(u"Open", u"Pictures\n*.png; *.JPG\nAll\n*.*\n", dir.path()); });
	// The answer's path comes back normalized: /tmp/x/../picked.png loses its detour.
	EXPECT_EQ(path, Optional<FilePath>(u"/tmp/picked.png"));
	ASSERT_EQ(asked.size(), 1u);
	EXPECT_EQ(asked[0].kind, dialog::Kind::OpenFile);
	ASSERT_EQ(asked[0].filters.size(), 2u);
	EXPECT_EQ(asked[0].filters[0].name, "Pictures");
	// Patterns are split at the semicolon and the space after it is dropped, but their case is
	// kept.
	EXPECT_EQ(asked[0].filters[0].patterns, (std::vector<std::string>{ "*.png", "*.JPG" }));
	EXPECT_EQ(asked[0].filters[1].patterns, (std::vector<std::string>{ "*.*" }));
	EXPECT_EQ(asked[0].initialFolder, dir.native());

	// Colours chosen earlier are offered again, newest first; the start is white.
	answers = { Picked("", 0x0000FF), Picked("", 0x00FF00), Cancelled() };
	Optional<Color> color;
	serve([&] { color = d->chooseColor(); });
	EXPECT_EQ(color, Optional<Color>(Color{ 255, 0, 0, 255 }));
	serve([&] { color = d->chooseColor(); });
	EXPECT_EQ(color, Optional<Color>(Color{ 0, 255, 0, 255 }));
	serve([&] { color = d->chooseColor(); });
	EXPECT_FALSE(color);
	EXPECT_EQ(asked[1].initialColor, 0xFFFFFFu);
	EXPECT_EQ(asked[1].customColors[0], 0xFFFFFFu);
	// asked[0] was the file dialog, so the third colour request is asked[3]. Green was picked last
	// and comes first, red follows, and the next slot is still white.
	EXPECT_EQ(asked[3].customColors[0], 0x00FF00u);
	EXPECT_EQ(asked[3].customColors[1], 0x0000FFu);
	EXPECT_EQ(asked[3].customColors[2], 0xFFFFFFu);

	struct FontCase
	{
		int weight;
		bool italic;
		int32 style;
	};
	// Bit 1 of the style is bold, from weight 700 up, and bit 2 is italic: 700 with italic gives
	// 3, while 699 upright gives 0.
	for (const FontCase& f : { FontCase{ 700, true, 3 }, FontCase{ 800, false, 1 }, FontCase{ 400, true, 2 }, FontCase{ 699, false, 0 } })
	{
		dialog::Answer a = Picked();
		a.fontFamily = "DejaVu Sans";
		// 12.5 points become size 12, as the fraction is dropped.
		a.fontSizeTenths = 125;
		a.fontWeight = f.weight;
		a.fontItalic = f.italic;
		answers = { a };
		Optional<FontSelection> font;
		serve([&] { font = d->chooseFont(); });
		ASSERT_TRUE(font);
		EXPECT_EQ(font->name, u"DejaVu Sans");
		EXPECT_EQ(font->size, 12);
		EXPECT_EQ(font->style, f.style) << f.weight << f.italic;
	}
	// Unlike colours, a chosen font is not offered again: the request after three picks of DejaVu
	// Sans still names the starting font.
	EXPECT_EQ(asked.back().fontFamily, "メイリオ");
	EXPECT_EQ(asked.back().fontPoints, 12);

	answers = { Cancelled() };
	serve([&] { path = d->selectFolder(dir.path()); });
	EXPECT_FALSE(path);
	EXPECT_EQ(asked.back().kind, dialog::Kind::Folder);
	// The folder dialog gets its start folder with a trailing slash, the open dialog without one.
	EXPECT_EQ(asked.back().initialFolder, dir.native() + "/");
	dialog::SetHandlerForTesting(nullptr);
}

TEST(MessageBoxes, AnswersComeBackThroughTheMailbox)
{
	TovelEngine engine;
	ITovelMessageBox* box = TovelEngine::GetMessageBox();
	int32 answer = 0;
	// Where boxes are not shown, the default button answers.
	::setenv("TOVEL_MESSAGEBOX", "stderr", 1);
	// Style 4 answers yes by default, MB_DEFBUTTON2 moves the default to no, and the retry box
	// below ends in cancel.
	test::ServeWhile([&] { answer = box->show(u"Tovel", u"yes or no?", 4); }, [] {});
	EXPECT_EQ(answer, platform::IDYES);
	test::ServeWhile([&] { answer = box->show(u"Tovel", u"yes or no?", 4 | platform::MB_DEFBUTTON2); }, [] {});
	EXPECT_EQ(answer, platform::IDNO);
	test::ServeWhile([&] { answer = box->show(u"Tovel", u"retry?", 5 | 0x200 | platform::MB_ICONERROR); }, [] {});
	EXPECT_EQ(answer, platform::IDCANCEL);

	// The part above needs no display, so the skip comes only here, after its checks have run.
	if (!test::PrepareOwnDesktop())
		GTEST_SKIP() << "the shown boxes need a display";
	::unsetenv("TOVEL_MESSAGEBOX");
	ASSERT_TRUE(platform::InitVideo());
	test::ServeWhile([&] { answer = box->show(u"Tovel question", u"yes or no?", 4); }, Answer("Tovel question", { "Return" }));
	EXPECT_EQ(answer, platform::IDYES);
	// Escape in a yes or no box counts as no.
	test::ServeWhile([&] { answer = box->show(u"Tovel question", u"yes or no?", 4); }, Answer("Tovel question", { "Escape" }));
	EXPECT_EQ(answer, platform::IDNO);
	platform::QuitVideo();
}
