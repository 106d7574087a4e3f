// Files through Windows-form paths, folders, the profile (with concurrent
// writers in several processes), wsprintf, threads and events, and starting
// programs.
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/win/win_fixture.h"

namespace fs = std::filesystem;

// Exercises the Windows-style file, profile, thread, resource and program calls, and checks their
// effects a second way, through std::filesystem, streams or exit codes. The fixture makes home_
// the current directory of each of its tests and puts Data/Sub in it, so relative Windows paths
// land there and can be found again from home_. Tests that need other processes fork. Their
// children report through the exit code alone, because a failed expectation in a child would not
// reach the parent's results.
static std::string WinForm(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

class KernelTest : public WinTest {
protected:
    // The base SetUp goes first because home_ is used right after it. The old directory has to be
    // read before it is changed, or TearDown would have nothing to return to.
    void SetUp() override {
        WinTest::SetUp();
        old_ = fs::current_path();
        fs::create_directories(home_ / "Data" / "Sub");
        fs::current_path(home_);
    }
    // Leaves home_ before the base class cleans up. The working directory belongs to the whole
    // process, so without this the next test would start in this one's folder.
    void TearDown() override {
        fs::current_path(old_);
        WinTest::TearDown();
    }
    fs::path old_;
};

TEST_F(KernelTest, FilesRoundTripThroughWindowsPaths) {
    // The folder on disk is Data/Sub, so this path matches only when case is ignored. The new file
    // itself keeps the case given here, Out.bin, which the exists() check relies on.
    HANDLE f = CreateFile("data\\SUB\\Out.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE) << kl::GetError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(f, "hello world", 11, &n, nullptr));
    EXPECT_EQ(n, 11u);
    CloseHandle(f);
    EXPECT_TRUE(fs::exists(home_ / "Data" / "Sub" / "Out.bin"));

    // Slashes of the other kind and a third spelling must still lead to the same file.
    f = CreateFile("DATA/sub/out.BIN", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileSize(f, nullptr), 11u);
    // Skipping 6 of the 11 bytes leaves "world", so the read asking for 32 bytes gets 5. The
    // zeroed buffer supplies the end of the string.
    EXPECT_EQ(SetFilePointer(f, 6, nullptr, FILE_BEGIN), 6u);
    char buf[32] = {};
    ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_STREQ(buf, "world");
    ASSERT_TRUE(ReadFile(f, buf, sizeof buf, &n, nullptr));
    EXPECT_EQ(n, 0u) << "reading at the end succeeds with nothing";
    // Three back from the end of 11 bytes is offset 8. From there a move of -100 would land before
    // the start of the file, so it is refused.
    EXPECT_EQ(SetFilePointer(f, -3, nullptr, FILE_END), 8u);
    EXPECT_EQ(SetFilePointer(f, -100, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
    EXPECT_TRUE(CloseHandle(f));
    EXPECT_FALSE(CloseHandle(f)) << "a closed handle stays invalid";
    EXPECT_FALSE(ReadFile(f, buf, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    EXPECT_EQ(GetFileAttributes("data\\sub"), DWORD(FILE_ATTRIBUTE_DIRECTORY));
    EXPECT_EQ(GetFileAttributes("data\\none"), INVALID_FILE_ATTRIBUTES);
    // The error tells which part is absent: the file in an existing folder here, the folder itself
    // in the next case. GetLastError is read straight after each failing call, before another call
    // can replace it.
    EXPECT_EQ(CreateFile("data\\none.txt", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(CreateFile("nofolder\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
    EXPECT_EQ(CreateFile("data", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);

    WIN32_FIND_DATA fd;
    // The pattern ignores case in both the folder and the name, but the result gives the name as
    // it is on disk. One file matches, so the following FindNextFile returns false.
    HANDLE find = FindFirstFile("DATA\\SUB\\*.BIN", &fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(fd.cFileName, "Out.bin");
    EXPECT_EQ(fd.nFileSizeLow, 11u);
    EXPECT_FALSE(FindNextFile(find, &fd));
    FindClose(find);
    EXPECT_EQ(FindFirstFile("data\\*.avi", &fd), INVALID_HANDLE_VALUE);

    // The second delete fails because the first one really removed the file, although its name was
    // spelled differently.
    EXPECT_TRUE(DeleteFile("Data\\Sub\\OUT.bin"));
    EXPECT_FALSE(DeleteFile("Data\\Sub\\OUT.bin"));
}

TEST_F(KernelTest, FoldersInWindowsForm) {
    char dir[MAX_PATH];
    ASSERT_GT(GetWindowsDirectory(dir, sizeof dir), 0u);
    EXPECT_EQ(std::string(dir), WinForm(fs::absolute(home_).string()));
    // With too small a buffer the call returns the size it needs, zero included: a path of 10
    // characters gives 11. On success it returns the length.
    EXPECT_EQ(GetWindowsDirectory(dir, 3), std::string(WinForm(home_.string())).size() + 1);

    char exe[MAX_PATH];
    DWORD n = GetModuleFileName(nullptr, exe, sizeof exe);
    ASSERT_GT(n, 0u);
    std::string e = exe;
    // The program's own path comes back in Windows form too, so the name after the last backslash
    // is the bare name of the test binary.
    EXPECT_EQ(e.find('/'), std::string::npos);
    EXPECT_EQ(e.substr(e.rfind('\\') + 1), "test_win_kernel");

    ASSERT_TRUE(SetCurrentDirectory("data\\SUB"));
    char cwd[MAX_PATH];
    GetCurrentDirectory(sizeof cwd, cwd);
    // The folder was entered as data\SUB, yet it is reported as it is on disk. The comparison
    // takes the last nine characters, the length of "\Data\Sub".
    EXPECT_EQ(std::string(cwd).substr(std::string(cwd).size() - 9), "\\Data\\Sub");
    ASSERT_TRUE(SetCurrentDirectory("../.."));
    // The system reports the working directory with links resolved, so home_ has to be made
    // canonical before the two can be equal.
    EXPECT_EQ(fs::current_path(), fs::canonical(home_));
    EXPECT_FALSE(SetCurrentDirectory("missing"));
}

TEST_F(KernelTest, ProfileReadsDefaultsAndWrites) {
    char v[256];
    // The result counts the characters copied without the zero, so an empty default gives 0 and
    // "dflt" gives 4.
    EXPECT_EQ(GetProfileString("Kelmora3D", "DisplayMode", "", v, sizeof v), 0u) << "no file yet";
    EXPECT_EQ(GetProfileString("Kelmora3D", "DisplayMode", "dflt", v, sizeof v), 4u);
    EXPECT_STREQ(v, "dflt");
    ASSERT_TRUE(WriteProfileString("Kelmora3D", "DisplayMode", "Good"));
    ASSERT_TRUE(WriteProfileString("Other", "Key", "1"));
    // Differs from the first write only in case, so it must replace "Good" instead of adding a
    // second section or key.
    ASSERT_TRUE(WriteProfileString("kelmora3d", "displaymode", "Max"));
    EXPECT_EQ(GetProfileString("KELMORA3D", "DISPLAYMODE", "", v, sizeof v), 3u);
    EXPECT_STREQ(v, "Max");
    EXPECT_EQ(GetProfileInt("Other", "Key", 9), 1u);
    EXPECT_EQ(GetProfileString("Kelmora3D", "Missing", "d", v, sizeof v), 1u);
    // Three bytes hold two characters and the zero, so "Max" comes back as "Ma" with the result 2.
    EXPECT_EQ(GetProfileString("Kelmora3D", "DisplayMode", "", v, 3), 2u) << "cut to the buffer";
    EXPECT_STREQ(v, "Ma");

    std::ifstream in(home_ / "win.ini", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // Compares the exact bytes: CRLF line ends, sections in the order they were first written, and
    // the first spelling of each name kept after the lower-case write.
    EXPECT_EQ(text, "[Kelmora3D]\r\nDisplayMode=Max\r\n[Other]\r\nKey=1\r\n");

    // A null value removes the key, so the default comes back. A null key, two lines below,
    // removes the whole section.
    ASSERT_TRUE(WriteProfileString("Kelmora3D", "DisplayMode", nullptr));
    EXPECT_EQ(GetProfileString("Kelmora3D", "DisplayMode", "gone", v, sizeof v), 4u);
    ASSERT_TRUE(WriteProfileString("Other", nullptr, nullptr));
    EXPECT_EQ(GetProfileInt("Other", "Key", 9), 9u);
}

TEST_F(KernelTest, ProfileKeepsEveryConcurrentWrite) {
    // Several processes, each with two threads, writing keys of their own:
    // with lock, temporary file and rename, none is lost.
    constexpr int kProcs = 4, kKeys = 15;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            // Half 0 writes the even keys 0 to 14 and half 1 the odd keys 1 to 13. No two writers
            // share a key, so a missing one can only come from one write of the file undoing
            // another.
            auto writer = [p](int half) {
                for (int k = half; k < kKeys; k += 2) {
                    std::string key = std::string("P").append(std::to_string(p)).append("K").append(std::to_string(k));
                    if (!WriteProfileString("Race", key.c_str(), std::to_string(k).c_str())) _exit(2);
                }
            };
            std::thread t1(writer, 0), t2(writer, 1);
            t1.join();
            t2.join();
            // The child must end here: returning would let it carry on with the parent's loop and
            // the remaining tests. _exit also skips the exit handlers copied from the parent.
            _exit(0);
        }
        kids.push_back(pid);
    }
    // Every child is waited for before the first key is read, so a key absent below is lost and
    // not merely late.
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (int p = 0; p < kProcs; ++p)
        for (int k = 0; k < kKeys; ++k) {
            std::string key = std::string("P").append(std::to_string(p)).append("K").append(std::to_string(k));
            // The default of -1 differs from each value written. A default of 0 would hide the
            // loss of a K0 key.
            EXPECT_EQ(GetProfileInt("Race", key.c_str(), -1), UINT(k)) << key;
        }
}

// Runs body in a child process and returns its exit code (-1 when it died).
template <class Body>
static int InChild(Body body) {
    pid_t pid = fork();
    // Only the low eight bits of the result survive as an exit code, so body should return a value
    // from 0 to 255.
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads through a plain stream, not through the calls under test, so share modes do not stand in
// the way while a handle is open. A file that cannot be opened gives an empty string.
static std::string FileText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

TEST_F(KernelTest, ShareModesHoldAcrossOpensAndProcesses) {
    // Shares nothing and stays open through the loop below, so that each open there meets it.
    HANDLE log = CreateFile("Log.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE) << kl::GetError();
    DWORD n = 0;
    ASSERT_TRUE(WriteFile(log, "first\n", 6, &n, nullptr));

    // Each open that the exclusive one refuses, in this process and in another.
    struct Case {
        const char* what;
        DWORD access, share, creation;
    };
    // Two of these offer to share both reading and writing and must still be refused: what the
    // newcomer offers does not help when the first open shares nothing.
    const Case refused[] = {
        {"a second exclusive CREATE_ALWAYS", GENERIC_WRITE, 0, CREATE_ALWAYS},
        {"a reader that shares everything", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING},
        {"an appender", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS},
        {"a truncation", GENERIC_WRITE, FILE_SHARE_WRITE, TRUNCATE_EXISTING},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(CreateFile("LOG.TXT", c.access, c.share, nullptr, c.creation, 0, nullptr), INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_SHARING_VIOLATION)) << c.what;
        int code = InChild([&] {
            HANDLE h = CreateFile("log.txt", c.access, c.share, nullptr, c.creation, 0, nullptr);
            return h == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION ? 0 : 1;
        });
        EXPECT_EQ(code, 0) << c.what << " in another process";
    }
    // CREATE_ALWAYS and TRUNCATE_EXISTING would both empty the file, so the share check has to
    // come before the truncation.
    EXPECT_EQ(FileText(home_ / "Log.txt"), "first\n") << "a refused open truncates nothing";
    ASSERT_TRUE(CloseHandle(log));

    // Readers that share reading go together; a writer then needs them to
    // share writing too.
    HANDLE r1 = CreateFile("log.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE r2 = CreateFile("log.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(r1, INVALID_HANDLE_VALUE);
    ASSERT_NE(r2, INVALID_HANDLE_VALUE);
    // The writer lets others read, but the two open readers do not let others write, so it is
    // refused.
    EXPECT_EQ(CreateFile("log.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr), INVALID_HANDLE_VALUE);
    EXPECT_EQ(InChild([] { return CreateFile("log.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE ? 0 : 1; }), 0);
    // Both readers must be closed before the child below can open the file with nothing shared.
    CloseHandle(r1);
    CloseHandle(r2);
    // A process that dies holding the file leaves no marks behind.
    EXPECT_EQ(InChild([] { return CreateFile("log.txt", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr) != INVALID_HANDLE_VALUE ? 0 : 1; }), 0);
    HANDLE again = CreateFile("log.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE);
    CloseHandle(again);
}

TEST_F(KernelTest, AppendWritesStayWholeAcrossProcesses) {
    // Eight processes append records of different lengths to one file.
    constexpr int kProcs = 8, kRecords = 200;
    std::vector<pid_t> kids;
    for (int p = 0; p < kProcs; ++p) {
        pid_t pid = fork();
        if (pid == 0) {
            // Sharing both ways lets all eight hold the file at once. OPEN_ALWAYS lets whichever
            // comes first create it, and none of the others empties it.
            HANDLE h = CreateFile("shared.log", FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS, 0, nullptr);
            if (h == INVALID_HANDLE_VALUE) _exit(2);
            // The length depends on the process: 10 letters 'a' for process 0, 59 letters 'h' for
            // process 7. A record written over or into another therefore cannot pass for a whole
            // one. Each is handed over in a single WriteFile, the unit that must stay in one
            // piece.
            std::string record = "ERROR: " + std::string(10 + 7 * p, char('a' + p)) + "\n**** FILE: x, LINE: " + std::to_string(p) + " *****\n";
            for (int i = 0; i < kRecords; ++i) {
                DWORD n = 0;
                if (!WriteFile(h, record.data(), DWORD(record.size()), &n, nullptr)) _exit(3);
            }
            _exit(0);
        }
        kids.push_back(pid);
    }
    for (pid_t pid : kids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::istringstream in(FileText(home_ / "shared.log"));
    std::string first, second;
    int counts[kProcs] = {};
    // A record is two lines, so lines are read in pairs. A torn record breaks the pairing and
    // fails the prefix check.
    while (std::getline(in, first) && std::getline(in, second)) {
        ASSERT_EQ(first.rfind("ERROR: ", 0), 0u) << first;
        // Index 7 is the first character after "ERROR: ". A 'c' there means process 2, whose line
        // must hold 10 + 14 = 24 letters. On a line with nothing after the prefix it reads the
        // terminating zero, and the range check below stops it before it can index counts.
        int p = first[7] - 'a';
        ASSERT_TRUE(p >= 0 && p < kProcs) << first;
        ASSERT_EQ(first, "ERROR: " + std::string(10 + 7 * p, char('a' + p)));
        ASSERT_EQ(second, "**** FILE: x, LINE: " + std::to_string(p) + " *****");
        ++counts[p];
    }
    // The loop proves that the records found are whole; the counts prove that none of the 1600 is
    // missing.
    for (int c : counts) EXPECT_EQ(c, kRecords);
}

TEST(Wsprintf, FormatsAsTheWindowsCall) {
    struct Case {
        const char* expect;
        std::string got;
    };
    char b[1100];
    // All cases share the one buffer, so each result is copied out before the next call overwrites
    // it.
    auto f = [&](const char* fmt, auto... args) {
        wsprintf(b, fmt, args...);
        return std::string(b);
    };
    // Width counts the sign, so %05d turns -42 into "-0042", and the # flag with X gives the
    // prefix in capitals. %f is no conversion of wsprintf and is copied through as text.
    Case cases[] = {
        {"Cannot open x.bmp (3)", f("Cannot open %s (%d)", "x.bmp", 3)},
        {"-0042|  7|7  |ff|0X1F", f("%05d|%3u|%-3d|%x|%#X", -42, 7u, 7, 255u, 31u)},
        {"ab|c|%", f("%.2s|%c|%%", "abcdef", 'c')},
        {"4294967295 -1", f("%lu %ld", static_cast<DWORD>(0xFFFFFFFF), static_cast<LONG>(-1))},
        {"%f stays", f("%f stays")},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expect);
    // The buffer has 1100 bytes, more than the call may fill, so the cut comes from the call's own
    // limit: 1023 characters and the zero.
    std::string longArg(2000, 'x');
    EXPECT_EQ(wsprintf(b, "%s", longArg.c_str()), 1023) << "cut at 1024 with the zero";
}

// Thread body. The event is set only after the pause, and 77 becomes the thread's exit code, which
// the test reads back.
static DWORD SignalLater(LPVOID p) {
    Sleep(20);
    SetEvent(static_cast<HANDLE>(p));
    return 77;
}

TEST_F(KernelTest, ThreadsAndEvents) {
    // The second argument makes stop a manual-reset event and other an auto-reset one. Both start
    // unset.
    HANDLE stop = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE other = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_TIMEOUT);
    DWORD id = 0;
    HANDLE t = CreateThread(nullptr, 0, SignalLater, stop, 0, &id);
    ASSERT_TRUE(t);
    HANDLE both[] = {other, stop};
    // Waits for either handle. Nothing has set other, so the result must name index 1, where stop
    // is.
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 5000), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForSingleObject(stop, 0), WAIT_OBJECT_0) << "manual reset stays set";
    // The thread has to be finished before its exit code is read, or the code would say only that
    // it is still running.
    EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(t, &code);
    EXPECT_EQ(code, 77u);
    SetEvent(other);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(other, 0), WAIT_TIMEOUT) << "auto reset takes the signal";
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(12345), 0), WAIT_FAILED);
    for (HANDLE h : {stop, other, t}) EXPECT_TRUE(CloseHandle(h));

    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EnterCriticalSection(&cs);  // recursive, as the Windows one is
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    DeleteCriticalSection(&cs);
}

TEST_F(KernelTest, ShellExecuteStartsTheProgramOfThatName) {
    fs::create_directories(home_ / "dodirozi");
    // On disk the program has no extension and a different case from the kelmora3d.exe asked for
    // below, so both differences must be bridged.
    fs::path prog = home_ / "dodirozi" / "Kelmora3d";
    {
        std::ofstream s(prog);
        // The script writes its argument count, first argument and working directory to a file
        // named after itself with ".ran" added. The inner scope closes the script before it is
        // started.
        s << "#!/bin/sh\necho \"$# [$1] $(pwd)\" > \"$0.ran\"\n";
    }
    fs::permissions(prog, fs::perms::owner_all);
    fs::create_directories(home_ / "cd");
    SetCurrentDirectory("cd");
    // As on Windows, a result above 32 means the program was started. The path is relative to cd,
    // the current directory.
    auto r = reinterpret_cast<intptr_t>(ShellExecute(nullptr, "open", "..\\DODIROZI\\kelmora3d.exe", "/m", "", SW_SHOWNORMAL));
    EXPECT_GT(r, 32);
    fs::path ran = prog.string() + ".ran";
    // The program runs on its own, so the test looks for its output up to 500 times, 10 ms apart,
    // about five seconds.
    for (int i = 0; i < 500 && !fs::exists(ran); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The shell creates the output file before echo writes to it, so existing does not yet mean
    // complete.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(ran);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "1 [/m] " + fs::canonical(home_ / "cd").string());

    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecute(nullptr, "open", "..\\DirectX7\\DxSetup.exe", "", "", SW_SHOWNORMAL)), SE_ERR_FNF);
    // regsvr32 is reported as started although this test creates no such program, whereas an
    // unknown name gives the file-not-found error.
    EXPECT_GT(WinExec("regsvr32 msdxm.ocx /s", SW_HIDE), 31u);
    EXPECT_EQ(WinExec("nothing_here", SW_HIDE), UINT(ERROR_FILE_NOT_FOUND));
}

TEST_F(KernelTest, StringResourcesAndNames) {
    kl::RegisterStringResource(12, "Twelve");
    char b[8];
    EXPECT_EQ(LoadString(nullptr, 12, b, sizeof b), 6);
    // Four bytes take "Twe" and the zero, so the result is 3. An unregistered id gives 0.
    EXPECT_EQ(LoadString(nullptr, 12, b, 4), 3);
    EXPECT_EQ(LoadString(nullptr, 13, b, sizeof b), 0);
    const uint8_t tmpl[] = {1, 2, 3};
    kl::RegisterResource(RT_DIALOG, MAKEINTRESOURCE(102), tmpl, sizeof tmpl);
    // Registration takes the type before the name, while FindResource takes the name before the
    // type.
    HRSRC r = FindResource(nullptr, MAKEINTRESOURCE(102), RT_DIALOG);
    ASSERT_TRUE(r);
    EXPECT_EQ(SizeofResource(nullptr, r), 3u);
    EXPECT_EQ(static_cast<uint8_t*>(LockResource(LoadResource(nullptr, r)))[2], 3);

    char name[64];
    // Goes in as the size of the buffer and comes back as the length without the zero.
    DWORD size = sizeof name;
    ASSERT_TRUE(GetComputerName(name, &size));
    EXPECT_EQ(size, std::strlen(name));
    EXPECT_LE(size, DWORD(MAX_COMPUTERNAME_LENGTH));
    size = 1;
    EXPECT_FALSE(GetUserName(name, &size));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INSUFFICIENT_BUFFER));
    // Passes on the size left by the failed call, so that call must have replaced the 1 with the
    // size needed. Unlike GetComputerName, this count includes the zero.
    EXPECT_TRUE(GetUserName(name, &size));
    EXPECT_EQ(size, std::strlen(name) + 1);
}

TEST_F(KernelTest, TheDirectXSetupLibraryReportsVersionSeven) {
    using GetVersionFn = INT (*)(DWORD*, DWORD*);
    // Case, a missing extension and a folder that the test does not create must make no difference
    // to finding the library.
    for (const char* name : {"DSETUP.dll", "dsetup", "..\\DirectX7\\DSetup.DLL"}) {
        HMODULE lib = LoadLibrary(name);
        ASSERT_NE(lib, nullptr) << name;
        // Asks by ordinal, a number passed in place of the name pointer. Further down, the name
        // must give the same address, and ordinal 12 none.
        auto getVersion = reinterpret_cast<GetVersionFn>(GetProcAddress(lib, MAKEINTRESOURCE(11)));
        ASSERT_NE(getVersion, nullptr);
        DWORD version = 0, revision = 0;
        EXPECT_EQ(getVersion(&version, &revision), 1);
        EXPECT_EQ(LOWORD(version), 7);
        // The low word holds the 7 and the high word a 4, which is why LOWORD is checked on its
        // own above.
        EXPECT_EQ(version, 0x00040007u);
        EXPECT_EQ(reinterpret_cast<FARPROC>(getVersion), GetProcAddress(lib, "DirectXSetupGetVersion"));
        EXPECT_EQ(GetProcAddress(lib, MAKEINTRESOURCE(12)), nullptr);
        EXPECT_EQ(GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
        EXPECT_TRUE(FreeLibrary(lib));
    }
    EXPECT_EQ(LoadLibrary("d3d9.dll"), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_MOD_NOT_FOUND));
}
