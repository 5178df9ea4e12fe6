#pragma once
#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>
#include <gtest/gtest.h>
#include "FailingAllocations.hpp"
#include "TestSupport.hpp"

namespace tvl::test
{
	// The log lines of a run whose allocations fail: recorded with the faults paused, so that what the engine
	// logs is kept whenever the engine could make the line.
	class PausedLogCapture : public LogCapture
	{
	public:
		PausedLogCapture()
		{
			s_message = detail::LogMessageObserver;
			s_text = detail::LogTextObserver;
			detail::LogMessageObserver = &Message;
			detail::LogTextObserver = &Text;
		}

		// A numbered message's arguments or a line of text that holds the part.
		bool sawAnyContaining(const std::string& part) const
		{
			for (const LoggedMessage& m : messages())
				if (m.args.find(part) != std::string::npos)
					return true;
			for (const auto& [level, text] : texts())
				if (text.find(part) != std::string::npos)
					return true;
			return false;
		}

	private:
		static void Message(LogLevel level, uint32 number, fmt::format_args args)
		{
			failing::Pause pause;
			s_message(level, number, args);
		}
		static void Text(LogLevel level, const String& text)
		{
			failing::Pause pause;
			s_text(level, text);
		}

		static inline void (*s_message)(LogLevel, uint32, fmt::format_args) = nullptr;
		static inline void (*s_text)(LogLevel, const String&) = nullptr;
	};

	struct AllocationSweep
	{
		AllocationSweep(std::string what, std::function<bool()> call, std::string named = {})
			: what(std::move(what)), call(std::move(call)), named(std::move(named))
		{
		}

		// What the call is, for the failures' messages.
		std::string what;
		// The call under test: true when it did its work. Its own arguments are made before it, outside the count.
		std::function<bool()> call;
		// When the call failed with a single allocation failing, a log line must hold this (the file's name or
		// the size); empty for no such check.
		std::string named;
		// Another text that does as well: a call that loads a file and then makes something of its size names
		// either.
		std::string orNamed;
		// Run after each call with the faults cleared: checks of what the call left behind (an older file kept).
		std::function<void(const std::string& run)> after;
		// At most this many allocation numbers are tried in each mode, spread over the call's allocations.
		std::uint64_t maxNumbers = 300;
		int randomRuns = 20;
		double chance = 0.02;
		// Only operator new fails (failing::FailNewOnly): for calls into a library that crashes on a null malloc.
		bool newOnly = false;

		// The allocations the call makes when none fails.
		std::uint64_t count() const
		{
			failing::Scope scope;
			failing::FailNewOnly(newOnly);
			failing::FailFrom(~std::uint64_t(0));
			const bool ok = call();
			const std::uint64_t n = failing::Allocations();
			failing::Clear();
			failing::FailNewOnly(false);
			EXPECT_TRUE(ok) << what << " does its work with memory enough";
			return n;
		}

		// Every single allocation failing, every allocation from one on failing, and a chance of failure for each.
		void run() const
		{
			const std::uint64_t total = count();
			ASSERT_GT(total, 0u) << what << " allocates nothing: the sweep would test nothing";
			const std::uint64_t step = std::max<std::uint64_t>(1, total / maxNumbers);
			for (std::uint64_t n = 1; n <= total; n += step)
			{
				once("allocation " + std::to_string(n) + " of " + std::to_string(total) + " failing", [n] { failing::FailOnly(n); }, true);
				once("allocations from " + std::to_string(n) + " of " + std::to_string(total) + " failing", [n] { failing::FailFrom(n); }, false);
			}
			for (int seed = 1; seed <= randomRuns; ++seed)
				once("allocations failing at random, seed " + std::to_string(seed), [this, seed] { failing::FailRandomly(chance, std::uint64_t(seed)); }, false);
		}

	private:
		void once(const std::string& run, const std::function<void()>& arm, bool single) const
		{
			PausedLogCapture log;
			bool ok = false;
			std::string escaped;
			{
				failing::Scope scope;
				failing::FailNewOnly(newOnly);
				arm();
				try
				{
					ok = call();
				}
				catch (const std::exception& e)
				{
					escaped = std::string(typeid(e).name()) + ": " + e.what();
				}
				catch (...)
				{
					escaped = "an exception of another type";
				}
				failing::FailNewOnly(false);
			}
			EXPECT_EQ(escaped, "") << what << ", " << run << ": the call let it out";
			if (single && !ok && escaped.empty() && !named.empty())
			{
				EXPECT_TRUE(log.sawAnyContaining(named) || (!orNamed.empty() && log.sawAnyContaining(orNamed)))
					<< what << ", " << run << ": failed without a line naming " << named << (orNamed.empty() ? "" : " or " + orNamed) << [&] {
					std::string all;
					for (const auto& [level, text] : log.texts())
						all += "\n  " + text;
					return all;
				}();
			}
			if (after)
				after(run);
		}
	};
}
