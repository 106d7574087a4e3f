// The error log "KlError.log" in the Windows directory, the result-code
// descriptions, and the error message box.
#include "ErrorLog.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/win/win.h"

namespace {

HANDLE g_hLog = INVALID_HANDLE_VALUE;

void WriteLog(const char* text) {
    if (g_hLog == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(g_hLog, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

}  // namespace

void OpenErrorLog() {
    char path[3000];
    UINT n = GetWindowsDirectory(path, sizeof path - 16);
    if (n == 0 || n >= sizeof path - 16) return;
    if (path[n - 1] == '\\') path[--n] = 0;
    std::strcat(path, "\\KlError.log");
    g_hLog = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void CloseErrorLog() {
    if (g_hLog == INVALID_HANDLE_VALUE) return;
    CloseHandle(g_hLog);
    g_hLog = INVALID_HANDLE_VALUE;
}

void ReportText(const char* text, const char* sourceFile, int line) {
    if (g_hLog == INVALID_HANDLE_VALUE) return;
    // One WriteFile per record, and the text cut so that the record's
    // second line always fits: the log holds whole records only.
    char record[4096];
    std::snprintf(record, sizeof record, "ERROR: %.3500s\n**** FILE: %.500s, LINE: %d *****\n",
                  text ? text : "", sourceFile ? sourceFile : "", line);
    WriteLog(record);
}

void ReportError(HRESULT code, const char* sourceFile, int line) { ReportText(ErrorText(code), sourceFile, line); }

void ShowError(const char* format, ...) {
    // wvsprintf writes at most 1024 characters; the message box takes 256
    // including the line end, so the text is cut to 253 before "\r\n".
    char formatted[1024];
    va_list args;
    va_start(args, format);
    wvsprintf(formatted, format, args);
    va_end(args);
    char text[256];
    std::snprintf(text, sizeof text, "%.253s\r\n", formatted);
    MessageBox(nullptr, text, "Error message", MB_OK | MB_ICONERROR | MB_TOPMOST);
}
