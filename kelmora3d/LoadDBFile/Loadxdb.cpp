// The information database (see Loadxdb.h).
#include "LoadDBFile/Loadxdb.h"

#include <cstdio>
#include <cstring>

#include "ErrorLog.h"
#include "Globals.h"
#include "platform/dxfile/dxfile.h"

namespace {

// The entry template the reader is given before the file is opened. The
// database may declare its own ID template under the same GUID, which then
// replaces this one for its entries.
const char kEntryTemplate[] =
    "xof 0302txt 0064 \t\ttemplate ID { \t\t\t<3D82AB43-62DA-11cf-AB39-00F000000001> \t\t\tDWORD dwSize; "
    "\t\t\tDWORD dwNum; \t\t\tarray STRING Datas[dwNum]; \t\t}";

// The strings of an entry's data: a count and that many string pointers
// (the database's own template), or, under the template above, a size
// and a count before them. Anything else cannot be read.
bool EntryStrings(const BYTE* data, DWORD size, DWORD* count, const BYTE** strings) {
    if (size < sizeof(DWORD)) return false;
    DWORD first = 0;
    std::memcpy(&first, data, sizeof first);
    if (size - sizeof(DWORD) == DWORD(first * sizeof(char*)) && first <= size / sizeof(char*)) {
        *count = first;
        *strings = data + sizeof(DWORD);
        return true;
    }
    if (size < 2 * sizeof(DWORD)) return false;
    DWORD second = 0;
    std::memcpy(&second, data + sizeof(DWORD), sizeof second);
    if (second > size / sizeof(char*) || size - 2 * sizeof(DWORD) != DWORD(second * sizeof(char*))) return false;
    *count = second;
    *strings = data + 2 * sizeof(DWORD);
    return true;
}

// Joins the strings at the start of g_infoText, cut to fit its size.
void JoinInfoText(DWORD count, const BYTE* strings) {
    size_t length = 0;
    for (DWORD i = 0; i < count; ++i) {
        const char* s = nullptr;
        std::memcpy(&s, strings + i * sizeof(char*), sizeof s);
        if (!s) continue;
        size_t n = std::strlen(s);
        if (n > INFO_TEXT_SIZE - 1 - length) n = INFO_TEXT_SIZE - 1 - length;
        std::memcpy(g_infoText + length, s, n);
        length += n;
    }
    g_infoText[length] = '\0';
}

}  // namespace

HRESULT LoadInfoText(const char* fileName, DWORD id) {
    LPDIRECTXFILE reader = nullptr;
    HRESULT hr = DirectXFileCreate(&reader);
    if (REPORT_FAILED(hr)) return 0;
    hr = reader->RegisterTemplates(const_cast<char*>(kEntryTemplate), DWORD(sizeof kEntryTemplate - 1));
    if (REPORT_FAILED(hr)) {
        reader->Release();
        return 0;
    }

    char path[MAX_PATH + 300];
    std::snprintf(path, sizeof path, "%s\\Database\\%s", g_szAppDir, fileName);
    LPDIRECTXFILEENUMOBJECT entries = nullptr;
    hr = reader->CreateEnumObject(path, DXFILELOAD_FROMFILE, &entries);
    if (FAILED(hr)) {
        ShowError("Cannot open x file: %s\n", fileName);
        reader->Release();
        return hr;
    }

    char name[16];
    std::snprintf(name, sizeof name, "_%d", int(id));
    LPDIRECTXFILEDATA entry = nullptr;
    hr = entries->GetDataObjectByName(name, &entry);
    if (FAILED(hr)) {
        ShowError("***ID: '%s': %s\n", name, ErrorText(hr));
        entries->Release();
        reader->Release();
        return 0;
    }

    DWORD size = 0;
    void* data = nullptr;
    DWORD count = 0;
    const BYTE* strings = nullptr;
    HRESULT result = 0;
    if (SUCCEEDED(entry->GetData(nullptr, &size, &data)) && data &&
        EntryStrings(static_cast<const BYTE*>(data), size, &count, &strings)) {
        JoinInfoText(count, strings);
    } else {
        result = E_FAIL;
    }
    entry->Release();
    entries->Release();
    reader->Release();
    return result;
}
