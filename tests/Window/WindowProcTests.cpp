/*
 * Feeds made-up SDL events and platform messages to the window procedure and checks the results:
 * exit event bits, return values, sizing limits, typed text and wheel counts. Input goes through
 * the fixture's feed(), or straight to WindowProc where a test needs a particular message. Text
 * and wheel counts are read after frame(), and a further frame() without input reads them as
 * empty, so the order is feed, frame, check. Exit events collect in the shared
 * PendingExitEvents().
 */
#include "InputFixture.hpp"
#include <Engine/Core/ITovelSystem.hpp>

using namespace tvl;
namespace ev = tvl::ExitEvent;

using WindowProcedure = InputFixture;

TEST_F(WindowProcedure, EachEventRaisesItsExitEvents)
{
	struct Case
	{
		const char* name;
		SDL_Event event;
		uint32 bits;
	};
	SDL_Event quit{};
	quit.type = SDL_QUIT;
	SDL_Event motion{};
	motion.type = SDL_MOUSEMOTION;
	// The bits are compared whole, so an extra event fails a case as much as a missing one: Escape
	// must raise both EscapeKey and AnyKey. Alt with a key is a system key and raises nothing,
	// while right Alt with left Ctrl is AltGr, which types characters and therefore counts as
	// AnyKey.
	const Case cases[] = {
		{ "Escape", key(true, SDL_SCANCODE_ESCAPE), ev::EscapeKey | ev::AnyKey },
		{ "Escape repeat", key(true, SDL_SCANCODE_ESCAPE, KMOD_NONE, true), ev::EscapeKey | ev::AnyKey },
		{ "A", key(true, SDL_SCANCODE_A), ev::AnyKey },
		{ "Shift", key(true, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT), ev::AnyKey },
		{ "Alt alone", key(true, SDL_SCANCODE_LALT, KMOD_LALT), 0 },
		{ "F10", key(true, SDL_SCANCODE_F10), 0 },
		{ "Alt+X", key(true, SDL_SCANCODE_X, KMOD_LALT), 0 },
		{ "AltGr+X types", key(true, SDL_SCANCODE_X, KMOD_RALT | KMOD_LCTRL), ev::AnyKey },
		{ "key up", key(false, SDL_SCANCODE_A), 0 },
		{ "left button", button(true, SDL_BUTTON_LEFT), ev::LeftClick },
		{ "right button", button(true, SDL_BUTTON_RIGHT), ev::RightClick },
		{ "middle button", button(true, SDL_BUTTON_MIDDLE), 0 },
		{ "left release", button(false, SDL_BUTTON_LEFT), 0 },
		{ "close button", windowEvent(SDL_WINDOWEVENT_CLOSE), ev::CloseButton },
		{ "quit request", quit, ev::CloseButton },
		{ "focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST), ev::Unfocus },
		{ "focus gained", windowEvent(SDL_WINDOWEVENT_FOCUS_GAINED), 0 },
		{ "motion", motion, 0 },
		{ "wheel", wheel(0, 1), 0 },
	};
	for (const Case& c : cases)
		EXPECT_EQ(feed(c.event), c.bits) << c.name;
}

TEST_F(WindowProcedure, MessageResultsOfTheRefusalsAndProbes)
{
	using namespace platform;
	EXPECT_EQ(WindowProc(Message{ WM_SYSKEYDOWN, VK_MENU, 0 }), 0);
	EXPECT_EQ(WindowProc(Message{ WM_UNICHAR, UNICODE_NOCHAR, 0 }), 1);
	// Windows keeps the low four bits of this parameter for itself, so the command must be
	// recognised with some of them set.
	EXPECT_EQ(WindowProc(Message{ WM_SYSCOMMAND, SC_SCREENSAVE | 2, 0 }), 0);
	EXPECT_EQ(WindowProc(Message{ WM_SYSCOMMAND, SC_MONITORPOWER, 0 }), 0);
	EXPECT_EQ(WindowProc(Message{ WM_CLOSE, 0, 0 }), 0);
	// Equality with the one bit also shows that the messages before WM_CLOSE raised no exit event.
	EXPECT_EQ(PendingExitEvents().load(), ev::CloseButton);
	frame();
	// The probe adds no character.
	EXPECT_EQ(TovelEngine::GetInput()->getText(), String());
}

TEST_F(WindowProcedure, SizingStopsAtTwentyByEighty)
{
	using namespace platform;
	// The rectangle is 5 by 10 and is corrected in place through the address in lParam: right
	// becomes 300 + 20 = 320 and bottom 200 + 80 = 280.
	SizingRect small{ 300, 200, 305, 210 };
	WindowProc(Message{ WM_SIZING, 0, reinterpret_cast<std::int64_t>(&small) });
	EXPECT_EQ(small.right, 320);
	EXPECT_EQ(small.bottom, 280);
	SizingRect large{ 0, 0, 500, 400 };
	WindowProc(Message{ WM_SIZING, 0, reinterpret_cast<std::int64_t>(&large) });
	EXPECT_EQ(large.right, 500);
	EXPECT_EQ(large.bottom, 400);
}

TEST_F(WindowProcedure, DisplayChangeIsSeenByExactlyOneUpdate)
{
	SDL_Event display{};
	display.type = SDL_DISPLAYEVENT;
	display.display.event = SDL_DISPLAYEVENT_CONNECTED;
	feed(display);
	// The first update after the event reports the change and the next one takes it back, so code
	// that reacts to it must look between the two.
	TovelEngine::GetWindow()->update();
	EXPECT_TRUE(TovelEngine::GetWindow()->getState().displayChanged);
	TovelEngine::GetWindow()->update();
	EXPECT_FALSE(TovelEngine::GetWindow()->getState().displayChanged);
}

TEST_F(WindowProcedure, TypedTextKeepsOrderAndGetsTheControlCharacters)
{
	feed(text("a\xE3\x81\x82"));                  // a, HIRAGANA A
	feed(key(true, SDL_SCANCODE_BACKSPACE));
	feed(text("\xF0\x9F\x98\x80"));                // U+1F600 as a surrogate pair
	feed(key(true, SDL_SCANCODE_RETURN));
	feed(key(true, SDL_SCANCODE_KP_ENTER));
	feed(key(true, SDL_SCANCODE_TAB));
	feed(key(true, SDL_SCANCODE_ESCAPE));
	feed(key(true, SDL_SCANCODE_BACKSPACE, KMOD_LALT)); // a system key types nothing
	feed(key(true, SDL_SCANCODE_A));                   // letters come as text, not from the key
	feed(text("\xC3"));                                // a cut-off sequence
	frame();
	// Backspace adds a \b to the text instead of removing the character before it. Return and
	// keypad Enter both give \r, and the cut-off UTF-8 sequence gives one U+FFFD.
	const String expected = String(u"a\u3042\b") + u"\U0001F600" + u"\r\r\t\x1b\uFFFD";
	EXPECT_EQ(TovelEngine::GetInput()->getText(), expected);
	frame();
	EXPECT_EQ(TovelEngine::GetInput()->getText(), String());
}

TEST_F(WindowProcedure, UnicharBeyondSixteenBitsArrivesWhole)
{
	platform::ResetInputTracking();
	// The code point does not fit in one UTF-16 unit, so it must be stored as a surrogate pair,
	// with the A following it.
	WindowProc(platform::Message{ platform::WM_UNICHAR, 0x1F600, 0 });
	WindowProc(platform::Message{ platform::WM_UNICHAR, 0x41, 0 });
	frame();
	EXPECT_EQ(TovelEngine::GetInput()->getText(), String(u"\U0001F600A"));
}

TEST_F(WindowProcedure, WheelCountsEveryEventOnceBySign)
{
	struct Case
	{
		const char* name;
		std::vector<SDL_Event> events;
		int32 wheel, wheelH;
	};
	// Vertical counts are positive towards the user, the opposite of SDL's y, and horizontal ones
	// are positive to the right. Each event adds its sign and not its size: -5 counts 1, and three
	// steps of -0.25 count 3 although their whole-number part is 0. The tilts give -1 + 1 + 1 = 1.
	const Case cases[] = {
		{ "two notches towards the user", { wheel(0, -1), wheel(0, -1) }, 2, 0 },
		{ "one notch away", { wheel(0, 1) }, -1, 0 },
		{ "a big step is still one", { wheel(0, -5) }, 1, 0 },
		{ "fine steps of a smooth wheel", { wheel(0, 0, 0.0f, -0.25f), wheel(0, 0, 0.0f, -0.25f), wheel(0, 0, 0.0f, -0.25f) }, 3, 0 },
		{ "flipped direction", { wheel(0, 1, 0.0f, 0.0f, true) }, 1, 0 },
		{ "tilt left and right", { wheel(-1, 0), wheel(1, 0), wheel(1, 0) }, 0, 1 },
		{ "both axes in one event", { wheel(1, -1) }, 1, 1 },
	};
	for (const Case& c : cases)
	{
		for (const SDL_Event& e : c.events)
			feed(e);
		frame();
		EXPECT_EQ(mouse().wheel, c.wheel) << c.name;
		EXPECT_EQ(mouse().wheelH, c.wheelH) << c.name;
		// A second frame without events must read 0, or one notch would scroll on in later frames.
		frame();
		EXPECT_EQ(mouse().wheel, 0) << c.name;
		EXPECT_EQ(mouse().wheelH, 0) << c.name;
	}
}

TEST_F(WindowProcedure, WheelStepsOtherThanOneAreIgnored)
{
	ITovelInput* input = TovelEngine::GetInput();
	EXPECT_EQ(input->onWheel(1), 1);
	EXPECT_EQ(input->onWheel(1), 2);
	// A refused step is answered with 1, not with the running total. The total stays 2 through the
	// steps 3 and 0, so -1 brings it to 1, which is what the frame then shows.
	EXPECT_EQ(input->onWheel(3), 1);
	EXPECT_EQ(input->onWheel(0), 1);
	EXPECT_EQ(input->onWheel(-1), 1);
	frame();
	EXPECT_EQ(mouse().wheel, 1);
}

TEST_F(WindowProcedure, PlayerEventsAndDropsReachTheirComponentsWithoutHarm)
{
	SDL_Event begin{}, file{}, complete{};
	begin.type = SDL_DROPBEGIN;
	file.type = SDL_DROPFILE;
	// SDL's field is a pointer to non-const char, so the path needs an array and cannot be a
	// string literal.
	char path[] = "/tmp/a.png";
	file.drop.file = path;
	complete.type = SDL_DROPCOMPLETE;
	platform::Message messages[4];
	EXPECT_EQ(platform::TranslateEvent(begin, messages, 4), 0);
	EXPECT_EQ(platform::TranslateEvent(file, messages, 4), 0);
	// The begin and file events give no message of their own; the files are gathered until the
	// complete event, which gives one message for the whole drop.
	ASSERT_EQ(platform::TranslateEvent(complete, messages, 4), 1);
	EXPECT_EQ(messages[0].message, platform::WM_DROPFILES);
	std::vector<std::string> files;
	int x = 0, y = 0;
	ASSERT_TRUE(platform::GetDroppedFiles(messages[0].lParam, files, x, y));
	EXPECT_EQ(files, std::vector<std::string>{ "/tmp/a.png" });
	// An lParam that belongs to no drop is refused.
	EXPECT_FALSE(platform::GetDroppedFiles(messages[0].lParam + 1, files, x, y));
	// Both are handled by their components and answered with 0; neither ends the loop.
	PendingExitEvents().store(0);
	EXPECT_EQ(WindowProc(messages[0]), 0);
	EXPECT_EQ(WindowProc(platform::Message{ platform::WM_PLAYER_EVENT, 7, 0 }), 0);
	EXPECT_EQ(PendingExitEvents().load(), 0u);
}
