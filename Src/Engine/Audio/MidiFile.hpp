#pragma once
#include <cstddef>
#include <vector>
#include "../Foundation/Types.hpp"

namespace tvl
{
	// One event of a parsed sequence. Channel messages use data1 and data2; meta events (status 0xFF) and
	// system exclusive (0xF0, stored with its leading F0) keep their bytes in the sequence's byte pool.
	struct MidiEvent
	{
		uint8 status = 0;
		uint8 data1 = 0;
		uint8 data2 = 0;
		uint8 metaType = 0;
		uint32 length = 0;
		uint32 data = 0; // offset in MidiSequence::bytes
		uint32 deltaTicks = 0;
	};

	// A whole file as one time-ordered list, freed as a whole.
	struct MidiSequence
	{
		uint16 division = 0;
		std::vector<MidiEvent> events;
		std::vector<uint8> bytes;

		const uint8* dataOf(const MidiEvent& e) const { return bytes.data() + e.data; }
		bool isTempo(const MidiEvent& e) const { return e.status == 0xFF && e.metaType == 0x51 && e.length == 3; }
		uint32 tempoOf(const MidiEvent& e) const
		{
			const uint8* d = dataOf(e);
			return uint32(d[0]) << 16 | uint32(d[1]) << 8 | d[2];
		}
	};

	// Standard MIDI File formats 0, 1 and 2; the tracks of 1 and 2 are merged by time. Logs why a file
	// fails, except a header that is not a MIDI file. A tick unit of 0 and a file with no events fail too.
	bool ParseMidiFile(const uint8* data, std::size_t size, MidiSequence& out);
}
