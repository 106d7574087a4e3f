// The walkthrough's failure reporting: every failed call that yields a
// result code is written to the error log "KlError.log" in the Windows
// directory with the source file and line that reported it; failures the
// visitor must see go to a message box instead. Neither ends the program.
#pragma once

#include "platform/win/types.h"

// Opens "<Windows directory>\KlError.log" for writing, truncating the last
// run's records. When it cannot be opened every report is dropped.
void OpenErrorLog();
void CloseErrorLog();

// Appends one two-line record for code. Callers pass failures only.
void ReportError(HRESULT code, const char* sourceFile, int line);
#define REPORT_ERROR(code) ReportError((code), __FILE__, __LINE__)

// Reports code when it is a failure and says so, for the callers that give
// up on the first failed call: `if (REPORT_FAILED(hr)) return false;`.
#define REPORT_FAILED(code) ReportFailed((code), __FILE__, __LINE__)
inline bool ReportFailed(HRESULT code, const char* sourceFile, int line) {
    if (SUCCEEDED(code)) return false;
    ReportError(code, sourceFile, line);
    return true;
}

// The same record for a fault that has no result code (a data file that is
// damaged but still used): text stands where the code's description would.
void ReportText(const char* text, const char* sourceFile, int line);
#define REPORT_TEXT(text) ReportText((text), __FILE__, __LINE__)

// A constant description of a result code: "No error." for 0,
// "Unrecognized error value." for a code outside the table.
const char* ErrorText(HRESULT code);

// Formats printf-style into 256 characters (cut to fit, "\r\n" appended)
// and shows a modal, topmost "Error message" box with an OK button.
void ShowError(const char* format, ...) __attribute__((format(printf, 1, 2)));
