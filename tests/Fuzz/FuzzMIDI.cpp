#include <Engine/Audio/MidiFile.hpp>
#include "FuzzSupport.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	tvl::MidiSequence seq;
	if (!tvl::ParseMidiFile(data, size, seq))
	{
		tvl::fuzz::Require(seq.events.empty() && seq.bytes.empty(), "a refused file left events behind");
		return 0;
	}
	tvl::fuzz::Require(seq.division != 0 && !seq.events.empty(), "an unplayable file was accepted");
	// Each event takes at least two bytes of the file; stored bytes are the file's plus one F0 per SysEx.
	tvl::fuzz::Require(seq.events.size() <= size / 2, "more events than the file holds");
	tvl::fuzz::Require(seq.bytes.size() <= size + seq.events.size(), "more stored bytes than the file holds");
	for (const tvl::MidiEvent& e : seq.events)
		tvl::fuzz::Require(std::size_t(e.data) + e.length <= seq.bytes.size(), "event bytes outside the pool");
	return 0;
}
