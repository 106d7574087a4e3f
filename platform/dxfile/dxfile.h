// The X-file reader: model files, template files and the information
// database are X files, read here in all their forms.
//
//   IDirectXFile* xf; DirectXFileCreate(&xf);
//   xf->RegisterTemplates(text, length);            // "xof 0302txt 0032" + declarations
//   IDirectXFileEnumObject* e;
//   xf->CreateEnumObject((void*)"Scene.x", DXFILELOAD_FROMFILE, &e);
//   IDirectXFileData* d;
//   while (e->GetNextDataObject(&d) == DXFILE_OK) { ...; d->Release(); }
//   // the loop ends with DXFILEERR_NOMOREOBJECTS, or the code of a bad object
//
// Forms: text ("txt "), binary token stream ("bin ") and MSZIP-compressed
// text or binary ("tzip", "bzip"), float size "0032" or "0064". The reader
// knows no template until one is registered or declared in the file;
// data objects are recognised by their template's GUID (GetType).
//
// Data layout that GetData returns: the template's members in order, arrays
// flattened, nested template members inline, packed without padding:
// DWORD, SDWORD, FLOAT 4 bytes; WORD, SWORD 2; CHAR, UCHAR, BYTE 1;
// DOUBLE, ULONGLONG 8; STRING (LPSTR, CSTRING, UNICODE) a native pointer to
// NUL-terminated 8-bit text owned by the data object. Readers use memcpy.
// FLOAT members are 32-bit also in "0064" files (their values are rounded).
//
// Compressed form: after the 16-byte header, a DWORD with the size of the
// whole uncompressed file (header included), then blocks of: WORD
// uncompressed size (at most 32768), WORD compressed size (counting the
// two signature bytes), the signature "CK", and a raw deflate stream whose
// history starts with the previous block's output (up to 32 KiB).
//
// Ownership: every object returned carries one reference for the caller.
// A data object keeps its file's parse alive; pointers from GetData,
// GetType and GetMimeType live as long as the object they came from.
// Input is treated as hostile: every count is checked against the bytes
// left, and failures name the file, the offset and what was expected.
#pragma once

#include "platform/win/com.h"

using DXFILEFORMAT = DWORD;
using DXFILELOADOPTIONS = DWORD;

#define DXFILEFORMAT_BINARY 0
#define DXFILEFORMAT_TEXT 1
#define DXFILEFORMAT_COMPRESSED 2

#define DXFILELOAD_FROMFILE 0x00L
#define DXFILELOAD_FROMRESOURCE 0x01L
#define DXFILELOAD_FROMMEMORY 0x02L
#define DXFILELOAD_FROMSTREAM 0x04L
#define DXFILELOAD_FROMURL 0x08L

struct DXFILELOADMEMORY {
    LPVOID lpMemory;
    DWORD dSize;
};

#define DXFILE_OK 0
#define KL_DXFILE_ERR(n) KL_HR(0x88760000u + (n))
constexpr HRESULT DXFILEERR_BADOBJECT = KL_DXFILE_ERR(850);
constexpr HRESULT DXFILEERR_BADVALUE = KL_DXFILE_ERR(851);
constexpr HRESULT DXFILEERR_BADTYPE = KL_DXFILE_ERR(852);
constexpr HRESULT DXFILEERR_BADSTREAMHANDLE = KL_DXFILE_ERR(853);
constexpr HRESULT DXFILEERR_BADALLOC = KL_DXFILE_ERR(854);
constexpr HRESULT DXFILEERR_NOTFOUND = KL_DXFILE_ERR(855);
constexpr HRESULT DXFILEERR_NOTDONEYET = KL_DXFILE_ERR(856);
constexpr HRESULT DXFILEERR_FILENOTFOUND = KL_DXFILE_ERR(857);
constexpr HRESULT DXFILEERR_RESOURCENOTFOUND = KL_DXFILE_ERR(858);
constexpr HRESULT DXFILEERR_URLNOTFOUND = KL_DXFILE_ERR(859);
constexpr HRESULT DXFILEERR_BADRESOURCE = KL_DXFILE_ERR(860);
constexpr HRESULT DXFILEERR_BADFILETYPE = KL_DXFILE_ERR(861);
constexpr HRESULT DXFILEERR_BADFILEVERSION = KL_DXFILE_ERR(862);
constexpr HRESULT DXFILEERR_BADFILEFLOATSIZE = KL_DXFILE_ERR(863);
constexpr HRESULT DXFILEERR_BADFILECOMPRESSIONTYPE = KL_DXFILE_ERR(864);
constexpr HRESULT DXFILEERR_BADFILE = KL_DXFILE_ERR(865);
constexpr HRESULT DXFILEERR_PARSEERROR = KL_DXFILE_ERR(866);
constexpr HRESULT DXFILEERR_NOTEMPLATE = KL_DXFILE_ERR(867);
constexpr HRESULT DXFILEERR_BADARRAYSIZE = KL_DXFILE_ERR(868);
constexpr HRESULT DXFILEERR_BADDATAREFERENCE = KL_DXFILE_ERR(869);
constexpr HRESULT DXFILEERR_INTERNALERROR = KL_DXFILE_ERR(870);
constexpr HRESULT DXFILEERR_NOMOREOBJECTS = KL_DXFILE_ERR(871);
constexpr HRESULT DXFILEERR_BADINTRINSICS = KL_DXFILE_ERR(872);
constexpr HRESULT DXFILEERR_NOMORESTREAMHANDLES = KL_DXFILE_ERR(873);
constexpr HRESULT DXFILEERR_NOMOREDATA = KL_DXFILE_ERR(874);
constexpr HRESULT DXFILEERR_BADCACHEFILE = KL_DXFILE_ERR(875);
constexpr HRESULT DXFILEERR_NOINTERNET = KL_DXFILE_ERR(876);

struct IDirectXFileEnumObject;
struct IDirectXFileData;

// Any object met in a file: a data object, a reference or a binary object.
struct IDirectXFileObject : IUnknown {
    static constexpr GUID iid = {0x3d82ab4b, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
    // Copies the name with its NUL. With a null buffer, *length receives the
    // size needed; a buffer that is too small fails with DXFILEERR_BADVALUE.
    // An unnamed object has the empty name.
    virtual HRESULT GetName(LPSTR name, LPDWORD length) = 0;
    // The object's own GUID, GUID_NULL when it gave none.
    virtual HRESULT GetId(LPGUID id) = 0;
};

struct IDirectXFileData : IDirectXFileObject {
    static constexpr GUID iid = {0x3d82ab4c, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
    // The whole data (member null) or one top-level member by name.
    virtual HRESULT GetData(LPCSTR member, DWORD* size, void** data) = 0;
    // The GUID of the object's template.
    virtual HRESULT GetType(const GUID** type) = 0;
    // Children in file order: data objects, references, binary objects.
    // DXFILEERR_NOMOREOBJECTS after the last.
    virtual HRESULT GetNextObject(IDirectXFileObject** child) = 0;
};

struct IDirectXFileDataReference : IDirectXFileObject {
    static constexpr GUID iid = {0x3d82ab4d, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
    // The data object named (or identified by GUID) anywhere in the file;
    // DXFILEERR_BADDATAREFERENCE when there is none.
    virtual HRESULT Resolve(IDirectXFileData** target) = 0;
};

struct IDirectXFileBinary : IDirectXFileObject {
    static constexpr GUID iid = {0x3d82ab4e, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
    virtual HRESULT GetSize(DWORD* size) = 0;
    virtual HRESULT GetMimeType(LPCSTR* mimeType) = 0;
    // Reads on from where the last Read stopped.
    virtual HRESULT Read(LPVOID buffer, DWORD size, LPDWORD read) = 0;
};

struct IDirectXFileEnumObject : IUnknown {
    static constexpr GUID iid = {0x3d82ab41, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
    // Top-level data objects in file order (template declarations are not
    // objects). A malformed object ends the walk with its error code.
    virtual HRESULT GetNextDataObject(IDirectXFileData** data) = 0;
    virtual HRESULT GetDataObjectById(REFGUID id, IDirectXFileData** data) = 0;
    // The top-level data object of exactly that name; DXFILEERR_NOTFOUND
    // when there is none (names differing in case are different names).
    virtual HRESULT GetDataObjectByName(LPCSTR name, IDirectXFileData** data) = 0;
};

struct IDirectXFile : IUnknown {
    static constexpr GUID iid = {0x3d82ab40, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
    // source: a file name (Windows form) for DXFILELOAD_FROMFILE, a
    // DXFILELOADMEMORY* for DXFILELOAD_FROMMEMORY.
    virtual HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** out) = 0;
    // An X file holding template declarations only (any form). A template
    // registered again under the same GUID replaces the earlier one.
    virtual HRESULT RegisterTemplates(LPVOID data, DWORD size) = 0;
};

using LPDIRECTXFILE = IDirectXFile*;
using LPDIRECTXFILEENUMOBJECT = IDirectXFileEnumObject*;
using LPDIRECTXFILEOBJECT = IDirectXFileObject*;
using LPDIRECTXFILEDATA = IDirectXFileData*;
using LPDIRECTXFILEDATAREFERENCE = IDirectXFileDataReference*;
using LPDIRECTXFILEBINARY = IDirectXFileBinary*;

inline constexpr IID IID_IDirectXFile = IDirectXFile::iid;
inline constexpr IID IID_IDirectXFileEnumObject = IDirectXFileEnumObject::iid;
inline constexpr IID IID_IDirectXFileObject = IDirectXFileObject::iid;
inline constexpr IID IID_IDirectXFileData = IDirectXFileData::iid;
inline constexpr IID IID_IDirectXFileDataReference = IDirectXFileDataReference::iid;
inline constexpr IID IID_IDirectXFileBinary = IDirectXFileBinary::iid;

HRESULT DirectXFileCreate(LPDIRECTXFILE* out);

// The published standard templates of the retained-mode format (Header,
// Vector, Mesh, Frame, Animation, ...) as one text block for
// RegisterTemplates. Tools register it before reading files from other
// exporters; the reader itself knows no template until told.
extern const char* const kStandardTemplates;
extern const DWORD kStandardTemplatesSize;

// GUIDs of the standard templates.
inline constexpr GUID TID_DXFILEHeader = {0x3d82ab43, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
inline constexpr GUID TID_D3DRMVector = {0x3d82ab5e, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
inline constexpr GUID TID_D3DRMMesh = {0x3d82ab44, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
inline constexpr GUID TID_D3DRMFrame = {0x3d82ab46, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
inline constexpr GUID TID_D3DRMMaterial = {0x3d82ab4d, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0x20, 0xaf, 0x71, 0xe4, 0x33}};
inline constexpr GUID TID_D3DRMFrameTransformMatrix = {0xf6f23f41, 0x7686, 0x11cf, {0x8f, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xa3}};
inline constexpr GUID TID_D3DRMMeshMaterialList = {0xf6f23f42, 0x7686, 0x11cf, {0x8f, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xa3}};
inline constexpr GUID TID_D3DRMMeshTextureCoords = {0xf6f23f40, 0x7686, 0x11cf, {0x8f, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xa3}};
inline constexpr GUID TID_D3DRMMeshNormals = {0xf6f23f43, 0x7686, 0x11cf, {0x8f, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xa3}};
inline constexpr GUID TID_D3DRMTextureFilename = {0xa42790e1, 0x7810, 0x11cf, {0x8f, 0x52, 0x00, 0x40, 0x33, 0x35, 0x94, 0xa3}};
