// Extracting a .tar.gz and a .zip of 20,000 files (about 375 MB) through the engine's extract against
// bsdtar on the same libarchive, run side by side: the order turns each round, the output folder is
// removed and the disk synced before every run, and the medians of the rounds are compared (engine /
// bsdtar; the target is 1.1). bsdtar keeps no owner and no set-id bits, as the engine does.
// The last outputs of both are compared file by file. The workload is made once in the work folder:
//   ArchiveExtractBench [work folder (default $TMPDIR/tovel-extract-bench)] [rounds (default 5)]
#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <Engine/Foundation/CCompression.hpp>
#include "PeerBench.hpp"

namespace fs = std::filesystem;
using namespace tvl;

namespace
{
	// 20 top folders with 10 subfolders each make 200 folders, so each holds 100 of the files.
	constexpr int Files = 20000;
	constexpr int TopFolders = 20;
	constexpr int SubFolders = 10;

	// Seconds of one extraction. The CPU time is user plus system time and can exceed the wall
	// time when several threads work.
	struct Timing
	{
		double wall = 0;
		double cpu = 0;
	};

	// A small fast generator: the workload is the same on every machine and run.
	struct XorShift
	{
		// The state must not be zero: the shifts and xors would then give zero forever.
		std::uint64_t s = 0x9E3779B97F4A7C15ull;
		std::uint64_t next()
		{
			s ^= s << 13;
			s ^= s >> 7;
			s ^= s << 17;
			return s;
		}
	};

	// Half of the files read as text of a few hundred words (deflate takes them to about a third), half
	// as bytes it cannot squeeze (pictures and sounds already compressed).
	std::string Content(XorShift& random, int index)
	{
		// The 400 words, 2 to 10 letters long, are made on the first call from a generator of
		// their own, so building them takes nothing from the caller's sequence.
		static const std::vector<std::string> words = [] {
			std::vector<std::string> w;
			XorShift r;
			for (int i = 0; i < 400; ++i)
			{
				std::string word;
				const int length = 2 + int(r.next() % 9);
				for (int k = 0; k < length; ++k)
					word += char('a' + r.next() % 26);
				w.push_back(word);
			}
			return w;
		}();
		// Sizes run from 512 to 37,000 bytes, about 18,756 on average, which over 20,000 files
		// gives the 375 MB.
		const std::size_t size = 512 + std::size_t(random.next() % 36489);
		std::string s;
		// The last word may overshoot the size by up to 10 bytes (a ten-letter word and its
		// separator, begun one byte short), so the spare 16 avoid a reallocation before the cut.
		s.reserve(size + 16);
		if (index % 2 == 0)
		{
			while (s.size() < size)
			{
				s += words[random.next() % words.size()];
				s += random.next() % 12 == 0 ? '\n' : ' ';
			}
			s.resize(size);
		}
		else
		{
			while (s.size() + 8 <= size)
			{
				const std::uint64_t v = random.next();
				s.append(reinterpret_cast<const char*>(&v), 8);
			}
			// Fills the last 0 to 7 bytes that a whole 8-byte value would overrun.
			s.resize(size, 'x');
		}
		return s;
	}

	// The file number picks the top folder first, then the subfolder: 4321 gives 4321 % 20 = 1 and
	// 216 % 10 = 6, so d01/s6/f04321.dat. The zero padding makes the order by name match the order
	// by number within a folder.
	std::string EntryName(int i)
	{
		char name[64];
		std::snprintf(name, sizeof name, "d%02d/s%d/f%05d.dat", i % TopFolders, (i / TopFolders) % SubFolders, i);
		return name;
	}

	// Writes the archive under a .making name and renames it after closing, so a run interrupted
	// while writing leaves no partial file under the name that main looks for. The uncompressed
	// size of the files goes to bytes.
	bool MakeArchive(const std::string& path, bool zip, std::uint64_t& bytes)
	{
		archive* a = archive_write_new();
		if (zip)
			archive_write_set_format_zip(a);
		else
		{
			archive_write_set_format_pax_restricted(a);
			archive_write_add_filter_gzip(a);
		}
		const std::string part = path + ".making";
		if (archive_write_open_filename(a, part.c_str()) != ARCHIVE_OK)
			return false;
		// The generator starts from the same seed for each archive and files are visited in the
		// same order, so the zip and the tar.gz hold identical contents. Changing the order below
		// changes the contents too.
		XorShift random;
		bytes = 0;
		// Folder by folder, as a tar made from a tree lists them.
		std::vector<int> order(Files);
		for (int i = 0; i < Files; ++i)
			order[i] = i;
		std::sort(order.begin(), order.end(), [](int x, int y) { return EntryName(x) < EntryName(y); });
		std::string lastFolder;
		for (int i : order)
		{
			const std::string name = EntryName(i);
			const std::string folder = name.substr(0, name.rfind('/'));
			if (folder != lastFolder)
			{
				// Writes the entries of the top folder and then the subfolder, leaving out one
				// that the previous folder was already inside. From d01/s0 to d01/s1 only d01/s1
				// is written; from d01/s9 to d02/s0 both d02 and d02/s0 are. The cut at 3
				// characters relies on top folder names being exactly that long.
				for (const std::string& f : { folder.substr(0, 3), folder })
				{
					if (lastFolder.rfind(f, 0) == 0 && (lastFolder.size() == f.size() || lastFolder[f.size()] == '/'))
						continue;
					archive_entry* d = archive_entry_new();
					archive_entry_set_pathname(d, (f + "/").c_str());
					archive_entry_set_filetype(d, AE_IFDIR);
					archive_entry_set_perm(d, 0755);
					archive_entry_set_mtime(d, 1700000000, 0);
					archive_write_header(a, d);
					archive_entry_free(d);
				}
				lastFolder = folder;
			}
			const std::string data = Content(random, i);
			archive_entry* e = archive_entry_new();
			archive_entry_set_pathname(e, name.c_str());
			archive_entry_set_filetype(e, AE_IFREG);
			archive_entry_set_perm(e, 0644);
			// The size has to be known before the header is written, which is why the content is
			// generated first.
			archive_entry_set_size(e, la_int64_t(data.size()));
			// Each file gets its own time, one second apart by number, so SameTrees notices times
			// that were mixed up or not restored.
			archive_entry_set_mtime(e, 1700000000 + i, 0);
			// A short write counts as a failure as well as an error, since the returned byte count
			// must equal the size.
			const bool ok = archive_write_header(a, e) == ARCHIVE_OK && archive_write_data(a, data.data(), data.size()) == la_ssize_t(data.size());
			archive_entry_free(e);
			if (!ok)
				return false;
			bytes += data.size();
		}
		const bool closed = archive_write_close(a) == ARCHIVE_OK;
		archive_write_free(a);
		std::error_code ec;
		fs::rename(part, path, ec);
		return closed && !ec;
	}

	void Clear(const std::string& folder)
	{
		// The error code keeps remove_all from throwing; a folder that does not exist yet is no
		// error. The sync that follows keeps writes left by an earlier run from slowing the next
		// one.
		std::error_code ec;
		fs::remove_all(folder, ec);
		::sync();
	}

	// Clears the output before the clock starts, so removal and sync are not timed. The CPU time
	// is the difference of two readings for the whole process, so work done by other threads of
	// the engine is included.
	Timing RunEngine(const std::string& archivePath, const std::string& out, bool& ok)
	{
		Clear(out);
		CCompression compression;
		ITovelCompression& c = compression;
		rusage before{}, after{};
		getrusage(RUSAGE_SELF, &before);
		const auto start = std::chrono::steady_clock::now();
		ok = c.extract(Unicode::FromUTF8(archivePath), Unicode::FromUTF8(out), u"");
		const auto end = std::chrono::steady_clock::now();
		getrusage(RUSAGE_SELF, &after);
		return { std::chrono::duration<double>(end - start).count(),
			peerbench::Seconds(after.ru_utime) - peerbench::Seconds(before.ru_utime) + peerbench::Seconds(after.ru_stime) - peerbench::Seconds(before.ru_stime) };
	}

	Timing RunBsdtar(const std::string& archivePath, const std::string& out, bool& ok)
	{
		Clear(out);
		// bsdtar changes into the folder given with -C and does not create it, so it must exist
		// beforehand.
		fs::create_directories(out);
		const peerbench::Run run = peerbench::RunTool({ "bsdtar", "-x", "-f", archivePath, "-C", out, "--no-same-owner", "--no-same-permissions" });
		ok = run.ok;
		return { run.wall, run.cpu };
	}

	std::string Read(const fs::path& p)
	{
		std::ifstream in(p, std::ios::binary);
		return std::string(std::istreambuf_iterator<char>(in), {});
	}

	// The same names, kinds, contents and modification times on both sides.
	bool SameTrees(const std::string& a, const std::string& b, std::string& why, std::uint64_t& bytes)
	{
		bytes = 0;
		// Both maps are keyed by the path relative to their own root, so the two output folders
		// can be matched entry by entry.
		std::map<std::string, fs::path> left, right;
		for (const auto& e : fs::recursive_directory_iterator(a))
			left[fs::relative(e.path(), a).generic_string()] = e.path();
		for (const auto& e : fs::recursive_directory_iterator(b))
			right[fs::relative(e.path(), b).generic_string()] = e.path();
		// With equal counts, finding each left name on the right proves that the name sets are
		// equal, so no second pass from the right is needed.
		if (left.size() != right.size())
		{
			why = std::to_string(left.size()) + " entries against " + std::to_string(right.size());
			return false;
		}
		for (const auto& [name, path] : left)
		{
			const auto it = right.find(name);
			if (it == right.end())
			{
				why = "only on the engine's side: " + name;
				return false;
			}
			std::error_code ec;
			// Times are compared for folders too, so an extractor has to set a folder's time after
			// filling it.
			if (fs::is_directory(path) != fs::is_directory(it->second) || fs::last_write_time(path, ec) != fs::last_write_time(it->second, ec))
			{
				why = "kind or time differs: " + name;
				return false;
			}
			if (fs::is_directory(path))
				continue;
			const std::string content = Read(path);
			// Only file contents of the first tree are added up; folders count for nothing.
			bytes += content.size();
			if (content != Read(it->second))
			{
				why = "content differs: " + name;
				return false;
			}
		}
		return true;
	}
}

int main(int argc, char** argv)
{
	const char* tmp = std::getenv("TMPDIR");
	// A TMPDIR that is set but empty is treated like one that is not set.
	const std::string work = argc > 1 ? argv[1] : std::string(tmp && *tmp ? tmp : "/tmp") + "/tovel-extract-bench";
	// At least one round runs, because text that is not a number reads as 0 and is raised to 1.
	const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
	fs::create_directories(work);

	int failures = 0;
	for (const bool zip : { false, true })
	{
		const std::string archivePath = work + (zip ? "/workload.zip" : "/workload.tar.gz");
		std::uint64_t bytes = 0;
		// An archive already in the work folder is reused as it is, so after a change to the
		// workload the old ones must be deleted by hand.
		if (!fs::exists(archivePath))
		{
			std::printf("making %s ...\n", archivePath.c_str());
			std::fflush(stdout);
			if (!MakeArchive(archivePath, zip, bytes))
			{
				std::fprintf(stderr, "cannot make %s\n", archivePath.c_str());
				return 1;
			}
		}
		const std::string engineOut = work + "/out-engine", peerOut = work + "/out-bsdtar";
		std::vector<double> engineWall, engineCpu, peerWall, peerCpu;
		for (int round = 0; round < rounds; ++round)
		{
			Timing engine, peer;
			bool engineOk = false, peerOk = false;
			// Even rounds start with the engine and odd ones with bsdtar, so neither gains from a
			// fixed place in the order.
			if (round % 2 == 0)
			{
				engine = RunEngine(archivePath, engineOut, engineOk);
				peer = RunBsdtar(archivePath, peerOut, peerOk);
			}
			else
			{
				peer = RunBsdtar(archivePath, peerOut, peerOk);
				engine = RunEngine(archivePath, engineOut, engineOk);
			}
			if (!engineOk || !peerOk)
			{
				std::fprintf(stderr, "%s: extraction failed (engine %d, bsdtar %d)\n", archivePath.c_str(), engineOk, peerOk);
				return 1;
			}
			engineWall.push_back(engine.wall);
			engineCpu.push_back(engine.cpu);
			peerWall.push_back(peer.wall);
			peerCpu.push_back(peer.cpu);
			std::printf("  round %d: engine %.3f s (cpu %.3f), bsdtar %.3f s (cpu %.3f)\n", round + 1, engine.wall, engine.cpu, peer.wall, peer.cpu);
			std::fflush(stdout);
		}
		std::string why;
		// Each run clears its own output folder first, so what is compared here comes from the
		// last round. The call also sets bytes anew, which gives the printed size even when the
		// archive was not made in this run.
		const bool same = SameTrees(engineOut, peerOut, why, bytes);
		// Above 1 the engine is slower: medians of 2.2 s and 2.0 s give 1.1.
		const double ratio = peerbench::Median(engineWall) / peerbench::Median(peerWall);
		std::printf("%s (%d files, %.0f MB, %.0f MB packed): engine %.3f s (cpu %.3f), bsdtar %.3f s (cpu %.3f), ratio %.3f (cpu %.3f)%s%s\n",
			zip ? "zip" : "tar.gz", Files, double(bytes) / 1e6, double(fs::file_size(archivePath)) / 1e6, peerbench::Median(engineWall), peerbench::Median(engineCpu),
			peerbench::Median(peerWall), peerbench::Median(peerCpu), ratio, peerbench::Median(engineCpu) / peerbench::Median(peerCpu), same ? ", same files" : ", OUTPUTS DIFFER: ",
			same ? "" : why.c_str());
		// Differing trees do not stop the benchmark: the next archive is still measured, and the
		// exit code becomes 1 at the end.
		failures += same ? 0 : 1;
		// Only the outputs are removed; the archives stay for the next run.
		Clear(engineOut);
		Clear(peerOut);
	}
	return failures ? 1 : 0;
}
