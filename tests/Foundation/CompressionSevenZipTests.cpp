#include <gtest/gtest.h>
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <Engine/Foundation/CCompression.hpp>
#include <Platform/Archive/SevenZip.hpp>
#include <Platform/Library/SharedLibrary.hpp>
#include "support/ProcessSupport.hpp"
#include "support/TestSupport.hpp"

using namespace tvl;
using tvl::test::Ended;
using tvl::test::LogCapture;
using tvl::test::TempFolder;
using tvl::test::Tree;
using tvl::test::Within;
namespace archiver = tvl::platform::archiver;

namespace
{
	int Shell(const std::string& command)
	{
		return std::system((command + " >/dev/null 2>&1 </dev/null").c_str());
	}

	// Points the engine at another 7-Zip for one test.
	struct SevenZipProgram
	{
		explicit SevenZipProgram(const std::string& program) { archiver::SetSevenZipProgramForTesting(program); }
		~SevenZipProgram() { archiver::SetSevenZipProgramForTesting(std::nullopt); }
		SevenZipProgram(const SevenZipProgram&) = delete;
		SevenZipProgram& operator=(const SevenZipProgram&) = delete;
	};

	// Stands in for 7-Zip and hands on to it, writing down every argument and the environment it was given.
	std::string RecordingSevenZip(const TempFolder& dir)
	{
		const std::string script = dir.native("7zz-recorder");
		dir.write("7zz-recorder", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + dir.native("arguments") + "'\nenv >> '" + dir.native("environment")
				+ "'\nexec 7zz \"$@\"\n");
		std::filesystem::permissions(script, std::filesystem::perms::owner_all);
		return script;
	}

	void MakeSource(const TempFolder& dir)
	{
		dir.write("src/データ 1/日本語 ファイル.txt", "こんにちは");
		dir.write("src/データ 1/sub/b.bin", std::string("\0\1\2", 3));
		dir.write("src/データ 1/c.log", "log");
	}

	const std::vector<std::string> SourceTree = { "データ 1", "データ 1/c.log", "データ 1/sub", "データ 1/sub/b.bin", "データ 1/日本語 ファイル.txt" };

	void ExpectSource(const TempFolder& dir, const std::string& folder, const std::string& what)
	{
		EXPECT_EQ(Tree(dir.native(folder)), SourceTree) << what;
		EXPECT_EQ(dir.read(folder + "/データ 1/日本語 ファイル.txt"), "こんにちは") << what;
		EXPECT_EQ(dir.read(folder + "/データ 1/sub/b.bin"), std::string("\0\1\2", 3)) << what;
	}

	bool Mentions(const LogCapture& log, const std::string& text)
	{
		for (const auto& [level, line] : log.texts())
			if (line.find(text) != std::string::npos)
				return true;
		return false;
	}
}

TEST(CompressionSevenZip, AnArchiveTheEngineWritesOpensIn7ZipWithThePasswordAndNotWithout)
{
	TempFolder dir;
	MakeSource(dir);
	const SevenZipProgram recorder(RecordingSevenZip(dir));
	CCompression compression;
	ITovelCompression& c = compression;
	const std::string password = "pa ss~1";
	LogCapture log;
	ASSERT_TRUE(c.compress(dir.path("src/データ 1"), dir.path("out/a.7z"), Unicode::FromUTF8(password)));
	ASSERT_TRUE(archiver::IsSevenZipFile(dir.native("out/a.7z")));
	EXPECT_EQ(dir.read("out/a.7z").find("こんにちは"), std::string::npos);

	EXPECT_EQ(Shell("7zz x -y '-p" + password + "' '-o" + dir.native("with") + "' '" + dir.native("out/a.7z") + "'"), 0);
	ExpectSource(dir, "with", "7zz with the password");
	EXPECT_NE(Shell("7zz x -y '-o" + dir.native("without") + "' '" + dir.native("out/a.7z") + "'"), 0);
	EXPECT_FALSE(dir.exists("without/データ 1/日本語 ファイル.txt"));
	EXPECT_NE(Shell("7zz x -y -pother '-o" + dir.native("wrong") + "' '" + dir.native("out/a.7z") + "'"), 0);
	EXPECT_FALSE(dir.exists("wrong/データ 1/日本語 ファイル.txt"));

	// The command form does the same; adding to the archive keeps what it held.
	EXPECT_TRUE(c.execute(u"a -hide -ssw -p\"pa ss~1\" " + dir.path("out/a.7z") + u" \"" + dir.path("src/データ 1/c.log") + u"\""));
	EXPECT_EQ(Shell("7zz x -y '-p" + password + "' '-o" + dir.native("again") + "' '" + dir.native("out/a.7z") + "'"), 0);
	EXPECT_EQ(Tree(dir.native("again")), (std::vector<std::string>{ "c.log", "データ 1", "データ 1/c.log", "データ 1/sub", "データ 1/sub/b.bin",
											 "データ 1/日本語 ファイル.txt" }));
	EXPECT_TRUE(log.texts().empty());

	// The engine's own extraction of it, through 7-Zip too. 7-Zip saw no password anywhere but its input.
	ASSERT_TRUE(c.extract(dir.path("out/a.7z"), dir.path("mine"), u"", Unicode::FromUTF8(password)));
	EXPECT_EQ(dir.read("mine/データ 1/日本語 ファイル.txt"), "こんにちは");
	const std::string arguments = dir.read("arguments"), environment = dir.read("environment");
	std::vector<std::string> lines;
	for (std::size_t start = 0, end; (end = arguments.find('\n', start)) != std::string::npos; start = end + 1)
		lines.push_back(arguments.substr(start, end - start));
	const auto count = [&](const char* argument) { return std::count(lines.begin(), lines.end(), std::string(argument)); };
	// Two packings, a listing and an extraction; "-p" alone makes 7-Zip ask for the password.
	EXPECT_EQ(count("a"), 2);
	EXPECT_EQ(count("l"), 1);
	EXPECT_EQ(count("x"), 1);
	EXPECT_EQ(count("-ssw"), 2);
	EXPECT_EQ(count("-p"), 2);
	EXPECT_EQ(arguments.find("pa ss"), std::string::npos);
	EXPECT_FALSE(environment.empty());
	EXPECT_EQ(environment.find("pa ss"), std::string::npos);
	for (const auto& name : Tree(dir.native("out")))
		EXPECT_EQ(name, "a.7z");
}

TEST(CompressionSevenZip, AnArchive7ZipWritesIsExtractedAndListed)
{
	for (const char* headers : { "", " -mhe=on" })
	{
		const std::string what = std::string("7zz a -pPW") + headers;
		TempFolder dir;
		MakeSource(dir);
		ASSERT_EQ(Shell("cd '" + dir.native("src") + "' && 7zz a -pPW" + headers + " ../x.7z 'データ 1'"), 0) << what;
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		ASSERT_TRUE(c.extract(dir.path("x.7z"), dir.path("out"), u"", String(u"PW"))) << what;
		ExpectSource(dir, "out", what);
		// A filter selects as it does for any archive; into the archive's own folder without one.
		ASSERT_TRUE(c.extract(dir.path("x.7z"), dir.path("some"), u"*.txt", String(u"PW"))) << what;
		EXPECT_EQ(Tree(dir.native("some")), (std::vector<std::string>{ "データ 1", "データ 1/日本語 ファイル.txt" })) << what;
		ASSERT_TRUE(c.extract(dir.path("x.7z"), u"", u"sub", String(u"PW"))) << what;
		EXPECT_EQ(dir.read("データ 1/sub/b.bin"), std::string("\0\1\2", 3)) << what;
		EXPECT_TRUE(log.texts().empty()) << what;
		// Nothing of 7-Zip's own folder is left behind.
		EXPECT_EQ(Tree(dir.native("out")), SourceTree) << what;

		const std::vector<String> names = c.list(dir.path("x.7z"));
		if (*headers == '\0')
		{
			std::vector<std::string> listed;
			for (const String& name : names)
				listed.push_back(Unicode::ToUTF8(name));
			std::sort(listed.begin(), listed.end());
			EXPECT_EQ(listed, SourceTree) << what;
			EXPECT_TRUE(log.texts().empty()) << what;
		}
		else
		{
			// Its names are encrypted too, and a listing is given no password.
			EXPECT_TRUE(names.empty()) << what;
			EXPECT_TRUE(log.sawText(LogLevel::Fail, "アーカイブ " + dir.native("x.7z")
					+ ": the names in this 7z archive are encrypted: only its password would list them")) << what;
			EXPECT_EQ(log.numbers(), (std::vector<uint32>{ 30 })) << what;
		}
	}
}

TEST(CompressionSevenZip, AWrongPasswordOrDamagedArchiveWritesNothing)
{
	struct Case
	{
		const char* what;
		const char* headers;
		const char16_t* password;
		void (*damage)(std::string&);
		const char* line;
	};
	const char* const wrong = "7-Zip cannot extract the archive with this password (a wrong password, or damaged data)";
	const Case cases[] = {
		{ "wrong password", "", u"other", nullptr, wrong },
		{ "wrong password, names encrypted", " -mhe=on", u"other", nullptr,
			"7-Zip cannot open the archive with this password (a wrong password, or damaged data)" },
		{ "cut short", "", u"PW", [](std::string& a) { a.resize(a.size() * 2 / 3); }, nullptr },
		{ "a byte changed in the data", "", u"PW", [](std::string& a) { a[40] ^= 0x20; }, wrong },
	};
	for (const Case& k : cases)
	{
		TempFolder dir;
		MakeSource(dir);
		dir.write("src/データ 1/big.bin", std::string(200000, 'z') + "end");
		ASSERT_EQ(Shell("cd '" + dir.native("src") + "' && 7zz a -pPW" + k.headers + " ../x.7z 'データ 1'"), 0) << k.what;
		if (k.damage)
		{
			std::string bytes = dir.read("x.7z");
			k.damage(bytes);
			dir.write("x.7z", bytes);
		}
		dir.write("kept/データ 1/c.log", "older");
		CCompression compression;
		ITovelCompression& c = compression;
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path("x.7z"), dir.path("new"), u"", String(k.password))) << k.what;
		EXPECT_FALSE(c.extract(dir.path("x.7z"), dir.path("kept"), u"", String(k.password))) << k.what;
		EXPECT_FALSE(dir.exists("new")) << k.what;
		EXPECT_EQ(Tree(dir.native("kept")), (std::vector<std::string>{ "データ 1", "データ 1/c.log" })) << k.what;
		EXPECT_EQ(dir.read("kept/データ 1/c.log"), "older") << k.what;
		ASSERT_EQ(log.texts().size(), 2u) << k.what;
		const std::string prefix = "アーカイブ " + dir.native("x.7z") + ": ";
		for (const auto& [level, line] : log.texts())
		{
			EXPECT_EQ(level, LogLevel::Fail) << k.what;
			if (k.line)
			{
				EXPECT_EQ(line, prefix + k.line) << k.what;
			}
			else
			{
				EXPECT_EQ(line.rfind(prefix + "7-Zip cannot ", 0), 0u) << line;
			}
			EXPECT_EQ(line.find("other"), std::string::npos) << line;
		}
	}
}

namespace
{
	struct Entry
	{
		const char* name;
		const char* link = nullptr;
	};

	// A 7z made by libarchive, the way an attacker would make it: names and link texts as given.
	void WriteHostile7z(const std::string& path, std::initializer_list<Entry> entries)
	{
		archive* a = archive_write_new();
		archive_write_set_format_7zip(a);
		ASSERT_EQ(archive_write_open_filename(a, path.c_str()), ARCHIVE_OK);
		for (const Entry& h : entries)
		{
			archive_entry* e = archive_entry_new();
			archive_entry_set_pathname(e, h.name);
			archive_entry_set_perm(e, 0644);
			archive_entry_set_filetype(e, h.link ? AE_IFLNK : AE_IFREG);
			if (h.link)
				archive_entry_set_symlink(e, h.link);
			else
				archive_entry_set_size(e, 4);
			EXPECT_GE(archive_write_header(a, e), ARCHIVE_WARN) << h.name;
			if (!h.link)
				archive_write_data(a, "evil", 4);
			archive_entry_free(e);
		}
		archive_write_close(a);
		archive_write_free(a);
	}
}

TEST(CompressionSevenZip, EntriesAndLinksThatLeadOutAreNotWritten)
{
	CCompression compression;
	ITovelCompression& c = compression;
	{
		// 7-Zip would write these under names of its own (up.txt, ok/up2.txt, ...): the archive is refused whole.
		TempFolder dir;
		const std::string absolute = dir.native("absolute.txt");
		WriteHostile7z(dir.native("h.7z"), { { "../up.txt" }, { "ok/../../up2.txt" }, { absolute.c_str() }, { "good.txt" } });
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path("h.7z"), dir.path("box"), u"", String(u"PW")));
		EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ "h.7z" }));
		const std::string prefix = "アーカイブ " + dir.native("h.7z") + ": ";
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, prefix + "skipped an entry outside the output folder: ../up.txt" },
			{ LogLevel::Fail, prefix + "skipped an entry outside the output folder: ok/../../up2.txt" },
			{ LogLevel::Fail, prefix + "skipped an entry outside the output folder: " + absolute },
			{ LogLevel::Fail, prefix + "nothing was extracted: 7-Zip would write the entries above under other names" } }));
	}
	{
		// 7-Zip makes a link with an absolute text lead into the folder it extracts to: here that is the
		// private folder, about to go, so the link is refused as any absolute one is.
		TempFolder dir;
		WriteHostile7z(dir.native("l.7z"), { { "abs-link", "/tmp" }, { "dir/f.txt" }, { "inner", "dir/f.txt" }, { "good.txt" } });
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path("l.7z"), dir.path("box"), u"", String(u"PW")));
		EXPECT_EQ(Tree(dir.native("box")), (std::vector<std::string>{ "dir", "dir/f.txt", "good.txt", "inner" }));
		EXPECT_EQ(dir.read("box/inner"), "evil");
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, "アーカイブ " + dir.native("l.7z") + ": skipped a link that points outside the output folder: abs-link" } }));
	}
	{
		// A link 7-Zip itself refuses fails its extraction, which then writes nothing.
		TempFolder dir;
		WriteHostile7z(dir.native("u.7z"), { { "good.txt" }, { "up", ".." } });
		LogCapture log;
		EXPECT_FALSE(c.extract(dir.path("u.7z"), dir.path("box"), u"", String(u"PW")));
		EXPECT_FALSE(dir.exists("box"));
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, "アーカイブ " + dir.native("u.7z") + ": 7-Zip cannot extract the archive (Dangerous link path was ignored : up : ..)" } }));
	}
}

TEST(CompressionSevenZip, Without7ZipAPasswordProtected7zFailsAndSaysSoOnce)
{
	TempFolder dir;
	MakeSource(dir);
	ASSERT_EQ(Shell("cd '" + dir.native("src") + "' && 7zz a -pPW ../x.7z 'データ 1'"), 0);
	const SevenZipProgram missing(dir.native("no-such-7zz"));
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_FALSE(c.compress(dir.path("src/データ 1"), dir.path("p.7z"), String(u"secret")));
	EXPECT_FALSE(c.execute(u"a -hide -ssw -p\"secret\" " + dir.path("q.7z") + u" " + dir.path("src/データ 1")));
	EXPECT_FALSE(c.extract(dir.path("x.7z"), dir.path("out"), u"", String(u"PW")));
	EXPECT_FALSE(dir.exists("p.7z"));
	EXPECT_FALSE(dir.exists("q.7z"));
	EXPECT_FALSE(dir.exists("out/データ 1/日本語 ファイル.txt"));
	EXPECT_EQ(log.countText(LogLevel::Fail, "パスワード付きの 7z アーカイブには 7-Zip (7zz) が必要ですが、見つかりません"), 1u);
	EXPECT_TRUE(log.sawText(LogLevel::Fail, "アーカイブ " + dir.native("p.7z") + ": this archive format cannot be encrypted with a password"));
	EXPECT_TRUE(Mentions(log, "アーカイブ " + dir.native("x.7z") + ": "));
	EXPECT_FALSE(Mentions(log, "secret"));
}

TEST(CompressionSevenZip, ATarWithAPasswordIsStillRefused)
{
	TempFolder dir;
	dir.write("f.txt", "x");
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	for (const char* name : { "p.tar", "p.tar.gz" })
		EXPECT_FALSE(c.compress(dir.path("f.txt"), dir.path(name), String(u"secret"))) << name;
	EXPECT_EQ(Tree(dir.native()), (std::vector<std::string>{ "f.txt" }));
	EXPECT_EQ(log.countText(LogLevel::Fail, "アーカイブ " + dir.native("p.tar") + ": this archive format cannot be encrypted with a password"), 1u);
	EXPECT_EQ(log.texts().size(), 2u);
}

namespace
{
	// Other limits for one test.
	struct LimitsForTest
	{
		explicit LimitsForTest(const archiver::Limits& limits) { archiver::SetLimitsForTesting(limits); }
		~LimitsForTest() { archiver::SetLimitsForTesting(std::nullopt); }
		LimitsForTest(const LimitsForTest&) = delete;
		LimitsForTest& operator=(const LimitsForTest&) = delete;
	};

	// Stands in for 7-Zip: runs the shell text before it extracts, and 7-Zip itself for everything else.
	std::string SevenZipThat(const TempFolder& dir, const std::string& beforeExtracting)
	{
		const std::string script = dir.native("7zz-fake");
		dir.write("7zz-fake", "#!/bin/sh\nif [ \"$1\" = x ]; then\n" + beforeExtracting + "\nfi\nexec 7zz \"$@\"\n");
		std::filesystem::permissions(script, std::filesystem::perms::owner_all);
		return script;
	}

	// Writes its process number where the test finds it, then waits for ever.
	std::string Stuck(const TempFolder& dir)
	{
		return "echo $$ > '" + dir.native("pid.new") + "' && mv '" + dir.native("pid.new") + "' '" + dir.native("pid") + "'\nexec sleep 120";
	}

	pid_t ReadPid(const TempFolder& dir)
	{
		pid_t pid = 0;
		std::ifstream in(dir.native("pid"));
		in >> pid;
		return pid;
	}

	bool AnyPrivateFolder(const std::string& folder)
	{
		for (const std::string& name : Tree(folder))
			if (name.find(".tovel-7z-") != std::string::npos)
				return true;
		return false;
	}
}

// 7-Zip reads wildcards in archive names and its own "*" in an output folder: every name it is handed means
// what it says, whatever it holds.
TEST(CompressionSevenZip, EveryNameIsTakenAsTheNameItIs)
{
	TempFolder dir;
	const std::filesystem::path previous = std::filesystem::current_path();
	// The engine finds its archive reader from the program's folder, which this test leaves.
	using tvl::platform::ArchiveReaderName;
	tvl::platform::OverrideLibrary(ArchiveReaderName, std::filesystem::absolute(tvl::platform::LibraryFile(ArchiveReaderName)).string());
	std::filesystem::current_path(dir.native());
	// Each kind at the start of the names, relative to the current folder; "Z" in its place names the
	// files and archives a wildcard reading would take instead, or as well. The item is named by a folder
	// holding the kind, as a wildcard in its own name is the engine's to expand.
	const std::string kinds[] = { "*", "?", "[Z]", "!", "@", "-", " ", "'\"", "\n", "\xFF\xFE" };
	dir.write("Zdir/item.txt", "decoy");
	dir.write("decoy.txt", "decoy");
	ASSERT_TRUE(archiver::Create("Zarc.7z", { "decoy.txt" }, std::string("PW")).ok);
	for (const std::string& kind : kinds)
	{
		const std::string item = kind + "dir/item.txt", archive = kind + "arc.7z", out = kind + "out";
		dir.write(item, "literal");
		const archiver::Outcome made = archiver::Create(archive, { item }, std::string("PW"));
		EXPECT_TRUE(made.ok) << kind << ": " << ::testing::PrintToString(made.problems);
		std::vector<std::string> warnings;
		EXPECT_EQ(archiver::List(archive, warnings), (std::vector<std::string>{ "item.txt" })) << kind;
		const archiver::Outcome extracted = archiver::Extract(archive, out, {}, std::string("PW"));
		EXPECT_TRUE(extracted.ok) << kind << ": " << ::testing::PrintToString(extracted.problems);
		EXPECT_EQ(Tree(dir.native(out)), (std::vector<std::string>{ "item.txt" })) << kind;
		EXPECT_EQ(dir.read(out + "/item.txt"), "literal") << kind;
		EXPECT_FALSE(AnyPrivateFolder(dir.native())) << kind;
	}
	// Nothing went where a wildcard or a "*" made of the archive's name would have put it.
	for (const std::string& name : Tree(dir.native()))
		EXPECT_TRUE(name == "decoy.txt" || name.find("decoy") == std::string::npos) << name;
	std::filesystem::current_path(previous);
	tvl::platform::OverrideLibrary(ArchiveReaderName, "");
}

// A 7-Zip that never ends is ended and the extraction fails with a line; one that goes on working is waited for.
TEST(CompressionSevenZip, A7ZipThatMakesNoProgressIsStoppedAndOneThatDoesIsNot)
{
	TempFolder dir;
	MakeSource(dir);
	ASSERT_EQ(Shell("cd '" + dir.native("src") + "' && 7zz a -pPW ../x.7z 'データ 1'"), 0);
	archiver::Limits limits;
	limits.sevenZipStall = std::chrono::milliseconds(1000);
	const LimitsForTest shorter(limits);
	CCompression compression;
	ITovelCompression& c = compression;
	{
		const SevenZipProgram stuck(SevenZipThat(dir, Stuck(dir)));
		LogCapture log;
		const auto start = std::chrono::steady_clock::now();
		EXPECT_FALSE(c.extract(dir.path("x.7z"), dir.path("stuck"), u"", String(u"PW")));
		EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
		EXPECT_EQ(log.texts(), (std::vector<std::pair<LogLevel, std::string>>{
			{ LogLevel::Fail, "アーカイブ " + dir.native("x.7z") + ": 7-Zip was stopped: it made no progress for 1 s" } }));
		EXPECT_FALSE(dir.exists("stuck"));
		const pid_t pid = ReadPid(dir);
		ASSERT_GT(pid, 0);
		EXPECT_TRUE(Within(std::chrono::seconds(10), [&] { return Ended(pid); }));
	}
	{
		// Writing somewhere now and then, for longer than the limit, before it extracts.
		const SevenZipProgram slow(SevenZipThat(dir, "for i in $(seq 40); do echo $i >> '" + dir.native("slow.log") + "'; sleep 0.05; done"));
		LogCapture log;
		EXPECT_TRUE(c.extract(dir.path("x.7z"), dir.path("slow"), u"", String(u"PW")));
		ExpectSource(dir, "slow", "slow but steady");
		EXPECT_TRUE(log.texts().empty());
	}
}

// A program killed while 7-Zip extracts takes 7-Zip with it; the next extraction into that folder removes what
// it left, and nothing that another extraction still holds.
TEST(CompressionSevenZip, A7ZipEndsWithTheProgramAndWhatItLeftIsRemovedNextTime)
{
	TempFolder dir;
	MakeSource(dir);
	ASSERT_EQ(Shell("cd '" + dir.native("src") + "' && 7zz a -pPW ../x.7z 'データ 1'"), 0);
	const pid_t program = ::fork();
	ASSERT_GE(program, 0);
	if (program == 0)
	{
		archiver::SetSevenZipProgramForTesting(SevenZipThat(dir, Stuck(dir)));
		archiver::Extract(dir.native("x.7z"), dir.native("out"), {}, std::string("PW"));
		::_exit(0);
	}
	EXPECT_TRUE(Within(std::chrono::seconds(20), [&] { return ReadPid(dir) > 0; }));
	::kill(program, SIGKILL);
	int status = 0;
	::waitpid(program, &status, 0);
	const pid_t sevenZip = ReadPid(dir);
	ASSERT_GT(sevenZip, 0);
	EXPECT_TRUE(Within(std::chrono::seconds(10), [&] { return Ended(sevenZip); }));
	EXPECT_TRUE(AnyPrivateFolder(dir.native("out")));

	// One in use, as another extraction's is while it runs.
	std::filesystem::create_directories(dir.native("out/.tovel-7z-inuse"));
	const int held = ::open(dir.native("out/.tovel-7z-inuse").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	ASSERT_EQ(::flock(held, LOCK_EX), 0);
	CCompression compression;
	ITovelCompression& c = compression;
	LogCapture log;
	EXPECT_TRUE(c.extract(dir.path("x.7z"), dir.path("out"), u"", String(u"PW")));
	::close(held);
	EXPECT_TRUE(log.texts().empty());
	std::vector<std::string> expected = SourceTree;
	expected.insert(expected.begin(), ".tovel-7z-inuse");
	EXPECT_EQ(Tree(dir.native("out")), expected);
}
