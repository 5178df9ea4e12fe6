/*
 * Turns entry headers and the reader's job into flat byte payloads and back, and decides which
 * entries' data is handed over. Fields carry no names or tags, so each Take function must read the
 * same fields as its Put partner, in the same order and at the same widths; a change to one side
 * needs the other and Version changed with it. Reading goes through Fields, which moves a position
 * the caller owns, and stops at the first read that fails, which can leave the target partly
 * filled.
 */
#include "ReaderRecords.hpp"
#include "EntryNames.hpp"
#include <archive_entry.h>
#include <algorithm>

namespace tvl::platform::archiver::reader
{
	// Lowest byte first, whatever the machine's own byte order: 258 in 4 bytes becomes 02 01 00
	// 00. Bits above the given width are dropped without notice, so the caller picks a width that
	// holds the value.
	void PutNumber(std::string& out, std::uint64_t value, int bytes)
	{
		for (int i = 0; i < bytes; ++i)
			out += char((value >> (8 * i)) & 0xFF);
	}

	// One byte of kind and four of size make up HeadBytes. The payload is not written here, and
	// size must be its exact length, or the other side would take the next head from the wrong
	// place.
	void PutHead(std::string& out, char kind, std::size_t size)
	{
		out += kind;
		PutNumber(out, size, 4);
	}

	// Needs HeadBytes readable bytes at head. The result can be anything up to 32 bits and is not
	// compared with MaxRecordBytes here.
	std::size_t SizeInHead(const char* head)
	{
		std::size_t size = 0;
		// Starts at head[1], past the kind. The cast to unsigned char keeps a byte such as 0xFF
		// from being sign-extended and setting all the higher bits.
		for (int i = 0; i < 4; ++i)
			size |= std::size_t(static_cast<unsigned char>(head[1 + i])) << (8 * i);
		return size;
	}

	void PutText(std::string& out, const std::string& text)
	{
		PutNumber(out, text.size(), 4);
		out += text;
	}

	// An empty text and no text stay distinct: the first is a 1 and a zero length, the second a
	// lone 0.
	void PutOptional(std::string& out, const std::optional<std::string>& text)
	{
		out += char(text ? 1 : 0);
		if (text)
			PutText(out, *text);
	}

	bool Fields::number(std::uint64_t& value, int bytes)
	{
		// Subtracting cannot wrap, because m_at only moves over bytes known to be there. On
		// failure neither value nor the position changes.
		if (m_data.size() - m_at < std::size_t(bytes))
			return false;
		value = 0;
		for (int i = 0; i < bytes; ++i)
			value |= std::uint64_t(static_cast<unsigned char>(m_data[m_at + std::size_t(i)])) << (8 * i);
		m_at += std::size_t(bytes);
		return true;
	}

	bool Fields::byte(std::uint8_t& value)
	{
		std::uint64_t v = 0;
		if (!number(v, 1))
			return false;
		value = std::uint8_t(v);
		return true;
	}

	// The length is compared with what is left after its own 4 bytes: a length of 10 with 6 bytes
	// remaining fails before anything is copied. The position has by then moved past the length,
	// so a failed read is not one to retry.
	bool Fields::text(std::string& out)
	{
		std::uint64_t size = 0;
		if (!number(size, 4) || size > m_data.size() - m_at)
			return false;
		out.assign(m_data.substr(m_at, std::size_t(size)));
		m_at += std::size_t(size);
		return true;
	}

	bool Fields::optional(std::optional<std::string>& out)
	{
		std::uint8_t present = 0;
		if (!byte(present))
			return false;
		// Cleared first, so that an object used before does not keep its old text when the record
		// says there is none.
		out.reset();
		if (!present)
			return true;
		std::string value;
		if (!text(value))
			return false;
		out = std::move(value);
		return true;
	}

	namespace
	{
		// Takes 17 bytes whether or not the time is set, so TakeTime reads both numbers before it
		// looks at the flag.
		void PutTime(std::string& out, const std::optional<timespec>& time)
		{
			out += char(time ? 1 : 0);
			PutNumber(out, std::uint64_t(time ? time->tv_sec : 0));
			PutNumber(out, std::uint64_t(time ? time->tv_nsec : 0));
		}

		bool TakeTime(Fields& in, std::optional<timespec>& time)
		{
			std::uint8_t set = 0;
			std::uint64_t seconds = 0, nanoseconds = 0;
			if (!in.byte(set) || !in.number(seconds) || !in.number(nanoseconds))
				return false;
			// Seconds go back through a signed 64-bit type, so a time before 1970 survives: -1
			// travels as eight FF bytes and returns as -1.
			time = set ? std::optional<timespec>(timespec{ time_t(std::int64_t(seconds)), long(nanoseconds) }) : std::nullopt;
			return true;
		}

		// The flag tells a real 0 from no value, since both write the same eight bytes after it.
		void PutNumberIfSet(std::string& out, const std::optional<std::uint64_t>& value)
		{
			out += char(value ? 1 : 0);
			PutNumber(out, value.value_or(0));
		}

		bool TakeNumberIfSet(Fields& in, std::optional<std::uint64_t>& value)
		{
			std::uint8_t set = 0;
			std::uint64_t number = 0;
			if (!in.byte(set) || !in.number(number))
				return false;
			value = set ? std::optional<std::uint64_t>(number) : std::nullopt;
			return true;
		}

		// Each list is preceded by its own 4-byte count, and TakeDetails depends on this order of
		// the lists.
		void PutDetails(std::string& out, const EntryDetails& d)
		{
			PutNumber(out, std::uint64_t(d.uid));
			PutNumber(out, std::uint64_t(d.gid));
			PutOptional(out, d.user);
			PutOptional(out, d.group);
			PutTime(out, d.changed);
			PutTime(out, d.created);
			PutNumberIfSet(out, d.device);
			PutNumberIfSet(out, d.inode);
			PutNumber(out, d.links, 4);
			PutNumber(out, d.rdev);
			PutOptional(out, d.flags);
			PutNumber(out, d.acl.size(), 4);
			for (const EntryDetails::AclEntry& acl : d.acl)
			{
				// Going through 32 unsigned bits keeps negative values: -1 is written as FF FF FF
				// FF and TakeDetails casts it back the same way.
				for (const std::int32_t field : { acl.type, acl.permissions, acl.tag, acl.qualifier })
					PutNumber(out, std::uint32_t(field), 4);
				PutOptional(out, acl.name);
			}
			PutNumber(out, d.xattrs.size(), 4);
			for (const auto& [name, value] : d.xattrs)
			{
				PutText(out, name);
				PutText(out, value);
			}
			PutNumber(out, d.sparse.size(), 4);
			for (const auto& [offset, length] : d.sparse)
			{
				PutNumber(out, std::uint64_t(offset));
				PutNumber(out, std::uint64_t(length));
			}
		}

		// Counts are not trusted: each item is read from the record, which holds only so many.
		bool TakeDetails(Fields& in, EntryDetails& d)
		{
			std::uint64_t uid = 0, gid = 0, links = 0, count = 0;
			if (!in.number(uid) || !in.number(gid) || !in.optional(d.user) || !in.optional(d.group) || !TakeTime(in, d.changed)
				|| !TakeTime(in, d.created) || !TakeNumberIfSet(in, d.device) || !TakeNumberIfSet(in, d.inode) || !in.number(links, 4)
				|| !in.number(d.rdev) || !in.optional(d.flags))
				return false;
			d.uid = std::int64_t(uid);
			d.gid = std::int64_t(gid);
			d.links = std::uint32_t(links);
			if (!in.number(count, 4))
				return false;
			// No space is reserved from count. An item takes at least 17 bytes, four numbers and a
			// flag, so a count of 100 with 34 bytes left ends at the third item at the latest.
			for (std::uint64_t i = 0; i < count; ++i)
			{
				EntryDetails::AclEntry acl;
				for (std::int32_t* field : { &acl.type, &acl.permissions, &acl.tag, &acl.qualifier })
				{
					std::uint64_t value = 0;
					if (!in.number(value, 4))
						return false;
					*field = std::int32_t(std::uint32_t(value));
				}
				if (!in.optional(acl.name))
					return false;
				d.acl.push_back(std::move(acl));
			}
			if (!in.number(count, 4))
				return false;
			for (std::uint64_t i = 0; i < count; ++i)
			{
				std::string name, value;
				if (!in.text(name) || !in.text(value))
					return false;
				d.xattrs.emplace_back(std::move(name), std::move(value));
			}
			if (!in.number(count, 4))
				return false;
			for (std::uint64_t i = 0; i < count; ++i)
			{
				std::uint64_t offset = 0, length = 0;
				if (!in.number(offset) || !in.number(length))
					return false;
				d.sparse.emplace_back(std::int64_t(offset), std::int64_t(length));
			}
			return true;
		}
	}

	// Writes the payload only; the head is put separately. The list of texts here must match the
	// one in TakeHeader item for item, as nothing in the record says which text is which.
	void PutHeader(std::string& out, const EntryHeader& h)
	{
		for (const std::optional<std::string>* text : { &h.path, &h.pathUtf8, &h.hardlink, &h.hardlinkUtf8, &h.symlink, &h.symlinkUtf8 })
			PutOptional(out, *text);
		PutNumber(out, h.type, 4);
		PutNumber(out, h.perm, 4);
		out += char(h.size ? 1 : 0);
		PutNumber(out, std::uint64_t(h.size.value_or(0)));
		PutTime(out, h.times.modified);
		PutTime(out, h.times.accessed);
		out += char(h.encrypted);
		out += char(h.arTable);
		out += char(h.arMember);
		PutOptional(out, h.warning);
		PutDetails(out, h.details);
	}

	// The lists in the details are appended to, so h should be a fresh header. Bytes left over
	// after the last field are not an error here.
	bool TakeHeader(Fields& in, EntryHeader& h)
	{
		for (std::optional<std::string>* text : { &h.path, &h.pathUtf8, &h.hardlink, &h.hardlinkUtf8, &h.symlink, &h.symlinkUtf8 })
			if (!in.optional(*text))
				return false;
		std::uint64_t type = 0, perm = 0, size = 0;
		std::uint8_t hasSize = 0;
		if (!in.number(type, 4) || !in.number(perm, 4) || !in.byte(hasSize) || !in.number(size))
			return false;
		h.type = unsigned(type);
		h.perm = unsigned(perm);
		h.size = hasSize ? std::optional<std::int64_t>(std::int64_t(size)) : std::nullopt;
		if (!TakeTime(in, h.times.modified) || !TakeTime(in, h.times.accessed))
			return false;
		std::uint8_t encrypted = 0, arTable = 0, arMember = 0;
		if (!in.byte(encrypted) || !in.byte(arTable) || !in.byte(arMember) || !in.optional(h.warning) || !TakeDetails(in, h.details))
			return false;
		h.encrypted = encrypted;
		h.arTable = arTable;
		h.arMember = arMember;
		return true;
	}

	bool Wants(const DataWanted& wanted, const EntryHeader& h)
	{
		// None and All are settled without looking at the header; the tests below apply to
		// Extracted alone.
		if (wanted.entries != DataWanted::Entries::Extracted)
			return wanted.entries == DataWanted::Entries::All;
		// An ar member passes whatever its type says. An encrypted entry passes only when
		// wanted.password is set; whether the password fits is not known at this point.
		if (h.arTable || h.hardlink || h.hardlinkUtf8 || (h.type != AE_IFREG && !h.arMember) || (h.encrypted && !wanted.password))
			return false;
		if (!h.pathUtf8)
			return true;
		std::string name = *h.pathUtf8;
		// Backslashes count as separators, so "docs\a.txt" is matched against the patterns as
		// "docs/a.txt". SevenZipExtract treats listed names the same way.
		std::replace(name.begin(), name.end(), '\\', '/');
		const std::optional<std::string> inside = InsideRelative(name);
		// No value means the name leads out of the output folder, and an empty one means the
		// folder itself; neither has a file to place.
		return inside && !inside->empty() && MatchesAny(*inside, wanted.patterns);
	}

	void PutJob(std::string& out, const JobRecord& job)
	{
		PutText(out, job.name);
		PutOptional(out, job.password);
		PutNumber(out, job.layers, 4);
		out += char(job.alwaysArchive);
		PutNumber(out, job.memoryBytes);
		out += char(job.wanted.entries);
		out += char(job.wanted.password);
		PutNumber(out, job.wanted.patterns.size(), 4);
		for (const std::string& pattern : job.wanted.patterns)
			PutText(out, pattern);
	}

	bool TakeJob(Fields& in, JobRecord& job)
	{
		std::uint64_t layers = 0, count = 0;
		std::uint8_t alwaysArchive = 0, entries = 0, password = 0;
		// The entries byte is checked against the last enumerator before it is cast, so a value
		// such as 3 fails the job. An enumerator added after Extracted needs this bound moved.
		if (!in.text(job.name) || !in.optional(job.password) || !in.number(layers, 4) || !in.byte(alwaysArchive) || !in.number(job.memoryBytes)
			|| !in.byte(entries) || entries > std::uint8_t(DataWanted::Entries::Extracted) || !in.byte(password) || !in.number(count, 4))
			return false;
		job.layers = unsigned(layers);
		job.alwaysArchive = alwaysArchive;
		job.wanted.entries = DataWanted::Entries(entries);
		job.wanted.password = password;
		for (std::uint64_t i = 0; i < count; ++i)
		{
			std::string pattern;
			if (!in.text(pattern))
				return false;
			job.wanted.patterns.push_back(std::move(pattern));
		}
		return true;
	}
}
