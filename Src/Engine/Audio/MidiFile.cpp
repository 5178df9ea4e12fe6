#include "MidiFile.hpp"
#include "../Core/Log.hpp"

namespace tvl
{
	namespace
	{
		constexpr uint8 MetaEndOfTrack = 0x2F;

		// Every length read from the file is checked against what remains before it is used.
		class Cursor
		{
		public:
			Cursor(const uint8* data, std::size_t size) : m_data(data), m_size(size) {}
			std::size_t remaining() const { return m_size - m_pos; }
			std::size_t position() const { return m_pos; }
			bool byte(uint8& v)
			{
				if (m_pos >= m_size)
					return false;
				v = m_data[m_pos++];
				return true;
			}
			bool peek(uint8& v) const
			{
				if (m_pos >= m_size)
					return false;
				v = m_data[m_pos];
				return true;
			}
			bool bigEndian(uint32& v, uint32 bytes)
			{
				if (remaining() < bytes)
					return false;
				v = 0;
				for (uint32 i = 0; i < bytes; ++i)
					v = v << 8 | m_data[m_pos++];
				return true;
			}
			// 7 bits a byte, most significant first, at most 4 bytes.
			bool variable(uint32& v)
			{
				v = 0;
				for (int i = 0; i < 4; ++i)
				{
					uint8 b;
					if (!byte(b))
						return false;
					v = v << 7 | (b & 0x7F);
					if (!(b & 0x80))
						break;
				}
				return true;
			}
			bool tag(const char* name)
			{
				if (remaining() < 4)
					return false;
				for (int i = 0; i < 4; ++i)
					if (m_data[m_pos + std::size_t(i)] != uint8(name[i]))
						return false;
				m_pos += 4;
				return true;
			}
			const uint8* take(std::size_t n)
			{
				if (remaining() < n)
					return nullptr;
				const uint8* p = m_data + m_pos;
				m_pos += n;
				return p;
			}

		private:
			const uint8* m_data;
			std::size_t m_size;
			std::size_t m_pos = 0;
		};

		int FixedMetaLength(uint8 type)
		{
			switch (type)
			{
			case 0x00: case 0x59: return 2;
			case 0x20: case 0x21: return 1;
			case 0x2F: return 0;
			case 0x51: return 3;
			case 0x54: return 5;
			case 0x58: return 4;
			default: return (type >= 1 && type <= 9) || type == 0x7F ? -1 : -2;
			}
		}

		uint32 Store(MidiSequence& seq, const uint8* bytes, std::size_t n, int lead = -1)
		{
			const uint32 at = uint32(seq.bytes.size());
			if (lead >= 0)
				seq.bytes.push_back(uint8(lead));
			seq.bytes.insert(seq.bytes.end(), bytes, bytes + n);
			return at;
		}

		// Ends with the end-of-track event as the track's last node.
		bool ParseTrack(Cursor& in, MidiSequence& seq, std::vector<MidiEvent>& track)
		{
			uint32 chunk = 0;
			if (!in.tag("MTrk") || !in.bigEndian(chunk, 4) || chunk > in.remaining())
				return false;
			// Only channel messages run on. Meta and SysEx events between them leave the running status
			// as it was, as players do: files put tempo changes between running-status notes.
			int channelStatus = -1;
			for (;;)
			{
				MidiEvent e;
				uint8 status;
				if (!in.variable(e.deltaTicks) || !in.peek(status))
					return false;
				if (status < 0x80)
				{
					if (channelStatus < 0)
					{
						Log(LogLevel::Warning, u"Midi ファイルのステータスバイトが不正です。");
						return false;
					}
					status = uint8(channelStatus);
				}
				else
				{
					in.byte(status);
				}
				e.status = status;
				if (status < 0xF0)
				{
					channelStatus = status;
					if (!in.byte(e.data1))
						return false;
					if ((status < 0xC0 || status >= 0xE0) && !in.byte(e.data2))
						return false;
				}
				else if (status == 0xF0)
				{
					// The length is a variable-length number, like a meta event's.
					uint32 n;
					const uint8* body = in.variable(n) ? in.take(n) : nullptr;
					if (!body)
						return false;
					e.length = n + 1;
					e.data = Store(seq, body, n, 0xF0);
				}
				else if (status == 0xF7)
				{
					// An escape (or a SysEx continued in packets): a variable-length count of bytes sent as
					// they are. Skipping only the status byte would read those bytes as events.
					uint32 n;
					const uint8* body = in.variable(n) ? in.take(n) : nullptr;
					if (!body)
						return false;
					e.length = n;
					e.data = Store(seq, body, n);
				}
				else if (status == 0xFF)
				{
					uint32 n;
					if (!in.byte(e.metaType) || !in.variable(n))
						return false;
					const int fixed = FixedMetaLength(e.metaType);
					if (fixed == -2)
					{
						Log(LogLevel::Warning, u"Midi ファイルに不正なメタイベントがあります。");
						return false;
					}
					if (fixed >= 0 && n != uint32(fixed))
					{
						Log(LogLevel::Warning, u"Midi ファイルの固定長メタイベントのデータ長が不正です。");
						return false;
					}
					const uint8* body = in.take(n);
					if (!body)
						return false;
					e.length = n;
					e.data = Store(seq, body, n);
				}
				track.push_back(e);
				if (status == 0xFF && e.metaType == MetaEndOfTrack)
					return true;
			}
		}

		std::vector<MidiEvent> Merge(const std::vector<std::vector<MidiEvent>>& tracks)
		{
			std::vector<MidiEvent> merged;
			std::vector<std::size_t> at(tracks.size(), 0);
			std::vector<uint32> time(tracks.size(), 0);
			uint32 last = 0;
			for (;;)
			{
				std::size_t best = tracks.size();
				uint32 bestTime = 0;
				for (std::size_t t = 0; t < tracks.size(); ++t)
				{
					const MidiEvent& e = tracks[t][at[t]];
					if (e.status == 0xFF && e.metaType == MetaEndOfTrack)
						continue;
					const uint32 when = time[t] + e.deltaTicks;
					if (best == tracks.size() || when < bestTime)
						best = t, bestTime = when;
				}
				if (best == tracks.size())
					return merged;
				MidiEvent e = tracks[best][at[best]++];
				time[best] = bestTime;
				e.deltaTicks = bestTime - last;
				last = bestTime;
				merged.push_back(e);
			}
		}
	}

	bool ParseMidiFile(const uint8* data, std::size_t size, MidiSequence& out)
	{
		out = {};
		Cursor in(data, size);
		uint32 headerLength = 0, format = 0, trackCount = 0, division = 0;
		if (!in.tag("MThd") || !in.bigEndian(headerLength, 4) || headerLength != 6 || !in.bigEndian(format, 2)
			|| !in.bigEndian(trackCount, 2) || !in.bigEndian(division, 2))
			return false;
		MidiSequence seq;
		seq.division = uint16(division);
		std::vector<std::vector<MidiEvent>> tracks(trackCount);
		for (std::vector<MidiEvent>& track : tracks)
			if (!ParseTrack(in, seq, track))
			{
				Log(LogLevel::Fail, u"Midi ファイルに不正なトラックが存在します。");
				return false;
			}
		if (format == 0)
		{
			if (!tracks.empty())
				seq.events = std::move(tracks.front());
		}
		else
		{
			seq.events = Merge(tracks);
		}
		// A tick unit of 0 would make every wait endless, and a list with nothing in it has nothing to play.
		if (seq.division == 0)
		{
			Log(LogLevel::Fail, u"Midi ファイルの時間単位 (division) が 0 です。");
			return false;
		}
		if (seq.events.empty())
		{
			Log(LogLevel::Fail, u"Midi ファイルにイベントがありません。");
			return false;
		}
		out = std::move(seq);
		return true;
	}
}
