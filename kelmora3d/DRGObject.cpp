// The scene file loader: walks the data objects of one model file and builds
// frames, merged meshes, materials, cross sprites, sound zones and water
// meshes from them. See DRGObject.h.
#include "DRGObject.h"

#include <cstdlib>
#include <cstring>

#include "CFrame/CFrame.h"
#include "CNuoc/CNuoc.h"
#include "Common.h"
#include "Camera.h"
#include "ErrorLog.h"
#include "HFrame.h"
#include "Splash/CSplash.h"
#include "platform/ext/klext.h"
#include "platform/win/win.h"

// The divisor of the progress bar. It is 100 until a file's MeshCount object gives the real
// number, so that object has to come before the frames to have an effect on their progress.
int g_meshTotal = 100;
// Counts the meshes of the current file whose data passed LoadMesh's checks, including empty ones
// that build nothing.
int g_meshesLoaded = 0;
CSplash* g_pSplash = nullptr;

// Besides being a result, this value tells ReadSceneFile that the reason for a failure has already
// been noted and must not be overwritten.
static const HRESULT kGeneralFailure = E_FAIL;  // 0x80004005

// Reads fields of a data object front to back, never past its size.
class DataReader {
public:
    // The bytes are not copied, so the data object they came from must be held for as long as the
    // reader, or a pointer from Span, is in use.
    DataReader(const void* data, DWORD size) : m_p(static_cast<const BYTE*>(data)), m_left(size) {}
    bool Dword(DWORD* v) { return Raw(v, 4); }
    bool Float(float* v) { return Raw(v, 4); }
    bool Vector(D3DVECTOR* v) { return Raw(v, 12); }
    // The data holds a pointer to the characters, not the characters themselves. A null pointer
    // counts as a failed read.
    bool String(const char** s) { return Raw(s, sizeof(*s)) && *s; }
    // A pointer to count records of the given size, skipped over.
    const BYTE* Span(DWORD count, DWORD recordSize) {
        // The product is taken in 64 bits because a 32-bit one could wrap: 0x10000001 records of
        // 16 bytes would come out as 16 and pass the check. A count of 0 gives the current
        // position, so a mesh with no normals still reads as complete.
        unsigned long long bytes = (unsigned long long)count * recordSize;
        if (bytes > m_left) return nullptr;
        const BYTE* p = m_p;
        m_p += bytes;
        m_left -= (DWORD)bytes;
        return p;
    }

private:
    // A read that does not fit changes neither the output nor the position. The memcpy allows for
    // fields that are not aligned in the data.
    bool Raw(void* out, DWORD n) {
        if (m_left < n) return false;
        memcpy(out, m_p, n);
        m_p += n;
        m_left -= n;
        return true;
    }
    const BYTE* m_p;
    DWORD m_left;
};

static bool GetDataOf(IDirectXFileData* data, DataReader* reader) {
    DWORD size = 0;
    void* bytes = nullptr;
    // A null member name asks for the object's whole data. On failure the caller's reader keeps
    // what it had.
    if (FAILED(data->GetData(nullptr, &size, &bytes))) return false;
    *reader = DataReader(bytes, size);
    return true;
}

static bool IsType(IDirectXFileData* data, const GUID& type) {
    const GUID* t = nullptr;
    return SUCCEEDED(data->GetType(&t)) && t && *t == type;
}

// The next child that is a data object; false when none is left.
static bool NextDataChild(IDirectXFileData* parent, IDirectXFileData** child) {
    // References and binary objects do not answer to IDirectXFileData and are passed over.
    // QueryInterface gives the child a reference of its own, so the object can go at once; the
    // caller releases the child.
    for (;;) {
        IDirectXFileObject* object = nullptr;
        if (FAILED(parent->GetNextObject(&object)) || !object) return false;
        HRESULT hr = object->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(child));
        object->Release();
        if (SUCCEEDED(hr) && *child) return true;
    }
}

// The material named by a reference object, or false.
static bool ResolveMaterialName(IDirectXFileObject* object, char* name, DWORD size) {
    IDirectXFileDataReference* ref = nullptr;
    if (FAILED(object->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref))) || !ref)
        return false;
    IDirectXFileData* target = nullptr;
    HRESULT hr = ref->Resolve(&target);
    ref->Release();
    if (FAILED(hr) || !target) return false;
    // A reference may lead to an object of another type, so the type is checked before the name is
    // taken. GetName receives the buffer's capacity in size.
    bool ok = IsType(target, TID_D3DRMMaterial) && SUCCEEDED(target->GetName(name, &size));
    target->Release();
    return ok;
}

static void ShowLoadProgress(float fraction, bool first) {
    if (fraction > 1.0f) fraction = 1.0f;
    // The negated test catches NaN as well as negative values, which a plain less-than test would
    // let through.
    if (!(fraction >= 0.0f)) fraction = 0.0f;
    if (g_pSplash) g_pSplash->ShowProgress(fraction, first);
}

// Why the last model file did not load to its end, for its log record and
// for the start-up's message when nothing of the site loaded.
static char s_szLoadFailure[1024] = "";

// Words the failure of a loading step: what failed and the platform's reason
// for it, read right after the failing call.
static void NoteLoadFailure(const char* what) {
    // The text is fetched before anything else can run, since a later platform call could replace
    // the reason. With no reason the colon is left out as well.
    const char* why = KlLastErrorText();
    snprintf(s_szLoadFailure, sizeof(s_szLoadFailure), "%s%s%s", what, *why ? ": " : "", why);
}

const char* LastLoadFailure() { return s_szLoadFailure; }

// Reads Template.inp whole into memory and registers it with the reader. This must come before
// CreateEnumObject, because the scene files use the program's own templates. Each failure notes
// its reason and returns kGeneralFailure.
HRESULT RegisterSceneTemplates(IDirectXFile* pFile) {
    char path[MAX_PATH + 20];
    snprintf(path, sizeof(path), "%s\\Template.inp", g_szAppDir);
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        NoteLoadFailure("the templates \"Template.inp\" cannot be opened");
        return kGeneralFailure;
    }
    // GetFileSize returns 0xFFFFFFFF when it fails. That value must be stopped here, because
    // length + 1 would wrap to 0 in the allocation below.
    DWORD length = GetFileSize(file, nullptr);
    // Templates are a few kilobytes; anything vastly larger is not ours.
    if (length == 0xFFFFFFFFu || length > (64u << 20)) {
        CloseHandle(file);
        snprintf(s_szLoadFailure, sizeof(s_szLoadFailure),
                 "the templates \"Template.inp\" are %u bytes, more than the 64 MB they may be", length);
        return kGeneralFailure;
    }
    char* text = new char[length + 1];
    DWORD read = 0;
    BOOL ok = ReadFile(file, text, length, &read, nullptr);
    CloseHandle(file);
    // A short read counts as a failure too, but it has no platform error behind it, so its message
    // gives the byte counts instead.
    if (!ok || read != length) {
        delete[] text;
        if (ok)
            snprintf(s_szLoadFailure, sizeof(s_szLoadFailure),
                     "the templates \"Template.inp\" ended after %u of %u bytes", read, length);
        else
            NoteLoadFailure("the templates \"Template.inp\" cannot be read");
        return kGeneralFailure;
    }
    text[length] = '\0';
    // strlen makes the registered text end at the first zero byte, should the file contain one.
    HRESULT hr = pFile->RegisterTemplates(text, (DWORD)strlen(text));
    delete[] text;
    if (FAILED(hr)) NoteLoadFailure("the templates \"Template.inp\" do not register");
    return FAILED(hr) ? kGeneralFailure : DXFILE_OK;
}

// LoadSceneFile's reading; the caller logs what ended it.
static HRESULT ReadSceneFile(const char* pszPath, IDirect3DRMFrame3* pParent, IDirect3DRMFrame3** ppLast) {
    ShowLoadProgress(0.0f, true);
    // Both counters start afresh for each file, so the bar runs from empty to full once per file.
    g_meshTotal = 100;
    g_meshesLoaded = 0;
    IDirectXFile* xfile = nullptr;
    if (FAILED(DirectXFileCreate(&xfile)) || !xfile) {
        NoteLoadFailure("no X-file reader");
        return kGeneralFailure;
    }
    if (FAILED(RegisterSceneTemplates(xfile))) {
        xfile->Release();
        return kGeneralFailure;
    }
    IDirectXFileEnumObject* objects = nullptr;
    HRESULT hr = xfile->CreateEnumObject(const_cast<char*>(pszPath), DXFILELOAD_FROMFILE, &objects);
    // Here the platform's own code is returned, not kGeneralFailure, and ppLast is left untouched.
    if (FAILED(hr)) {
        NoteLoadFailure("the file cannot be read");
        xfile->Release();
        return hr;
    }
    IDirect3DRMFrame3* last = nullptr;
    IDirectXFileData* data = nullptr;
    // Top-level objects are handled in file order, and other types are skipped. Materials have to
    // come before the frames that name them, because LoadMesh looks the names up while it builds.
    // The results of LoadFrame and LoadMaterial are not used, so one bad frame or repeated
    // material does not end the file.
    while ((hr = objects->GetNextDataObject(&data)) == DXFILE_OK) {
        if (IsType(data, TID_KLMeshCount)) {
            DataReader reader(nullptr, 0);
            DWORD total = 0;
            if (!GetDataOf(data, &reader) || !reader.Dword(&total)) {
                NoteLoadFailure("its MeshCount holds no count");
                data->Release();
                hr = kGeneralFailure;
                break;
            }
            g_meshTotal = (int)total;
        } else if (IsType(data, TID_D3DRMFrame)) {
            LoadFrame(data, pParent, &last);
        } else if (IsType(data, TID_D3DRMMaterial)) {
            LoadMaterial(data);
        }
        data->Release();
    }
    // Running out of objects is the normal end of the loop. For any other code except
    // kGeneralFailure, whose reason is noted before the break, the reason is noted here.
    if (hr == DXFILEERR_NOMOREOBJECTS)
        hr = DXFILE_OK;
    else if (hr != kGeneralFailure)
        NoteLoadFailure("reading stopped");
    objects->Release();
    xfile->Release();
    // This is the last top-level frame made, also when reading stopped early, or null when there
    // was none. No reference is added for the caller.
    if (ppLast) *ppLast = last;
    return hr;
}

HRESULT LoadSceneFile(const char* pszPath, IDirect3DRMFrame3* pParent, IDirect3DRMFrame3** ppLast) {
    // Cleared first so that LastLoadFailure does not report the reason of an earlier file. Frames
    // built before a failure stay in the scene.
    s_szLoadFailure[0] = '\0';
    HRESULT hr = ReadSceneFile(pszPath, pParent, ppLast);
    if (hr != DXFILE_OK) {
        // A file that did not load to its end leaves part of the site
        // missing; the log says which file and why.
        char text[1600];
        snprintf(text, sizeof(text), "%s did not load to its end: %s (code 0x%08X)", pszPath, s_szLoadFailure,
                 (unsigned)hr);
        REPORT_TEXT(text);
    }
    return hr;
}

// Builds the merged mesh of one builder into the frame; false after a
// reported failure.
static bool BuildMerged(IDirect3DRMMeshBuilder3* builder, D3DRMRENDERQUALITY quality, IDirect3DRMFrame3* frame,
                        bool water) {
    IDirect3DRMMesh* mesh = nullptr;
    HRESULT hr = builder->SetQuality(quality);
    // The parts were merged in file units, so the scale to scene units is applied here once for
    // all of them.
    if (SUCCEEDED(hr)) hr = builder->Scale(kUnit, kUnit, kUnit);
    if (SUCCEEDED(hr)) hr = builder->SetPerspective(TRUE);
    if (SUCCEEDED(hr)) hr = builder->CreateMesh(&mesh);
    if (SUCCEEDED(hr)) hr = frame->AddVisual(mesh);
    // The mesh is a separate object by now, so emptying the builder does not affect it.
    if (SUCCEEDED(hr)) hr = builder->Empty(0);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        if (mesh) mesh->Release();
        return false;
    }
    // The local reference is dropped after this; AddVisual has already made the frame hold the
    // mesh.
    if (water) g_water.AddWaterMesh(mesh);
    mesh->Release();
    return true;
}

// Builds one frame and, by recursion, the frames below it. kGeneralFailure means that the frame
// could not be made or a data object in it could not be read. After a failed Direct3D step the
// error is reported and the result may still be DXFILE_OK. Once created, the frame stays in the
// scene in either case, with whatever it had received by then.
HRESULT LoadFrame(IDirectXFileData* pData, IDirect3DRMFrame3* pParent, IDirect3DRMFrame3** ppFrame) {
    char name[80];
    DWORD nameSize = sizeof(name);
    if (FAILED(pData->GetName(name, &nameSize))) return kGeneralFailure;

    IDirect3DRMFrame3* frame = nullptr;
    HRESULT hr = g_pD3DRM->CreateFrame(pParent, &frame);
    if (FAILED(hr) || !frame) {
        REPORT_ERROR(FAILED(hr) ? hr : E_FAIL);
        return kGeneralFailure;
    }
    CFrame* record = new CFrame;
    frame->SetName(name);
    AttachRecord(record, frame);
    // Handed out before the steps that can fail, so the caller also gets a frame that ends up
    // partly filled.
    if (ppFrame) *ppFrame = frame;

    hr = frame->SetSortMode(D3DRMSORT_FROMPARENT);
    if (SUCCEEDED(hr)) hr = frame->SetMaterialMode(D3DRMMATERIAL_FROMPARENT);
    if (SUCCEEDED(hr)) hr = frame->SetZbufferMode(D3DRMZBUFFER_FROMPARENT);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return DXFILE_OK;
    }
    // Meshes that need no identity of their own are gathered in these two builders by shading, and
    // each builder becomes a single visual at the end. A frame with forty small flat meshes thus
    // draws one mesh.
    IDirect3DRMMeshBuilder3* flat = nullptr;
    IDirect3DRMMeshBuilder3* gouraud = nullptr;
    hr = g_pD3DRM->CreateMeshBuilder(&flat);
    if (SUCCEEDED(hr)) hr = g_pD3DRM->CreateMeshBuilder(&gouraud);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        if (flat) flat->Release();
        return DXFILE_OK;
    }
    int flatCount = 0, gouraudCount = 0;
    bool water = false;
    HRESULT result = DXFILE_OK;
    // Set in place of a return, so that the current child and both builders are still released on
    // the way out.
    bool stop = false;

    IDirectXFileData* child = nullptr;
    while (!stop && NextDataChild(pData, &child)) {
        DataReader reader(nullptr, 0);
        if (IsType(child, TID_D3DRMFrame)) {
            // The result is ignored: a child frame that fails does not keep its parent from
            // loading the rest.
            LoadFrame(child, frame, nullptr);
        } else if (IsType(child, TID_D3DRMMesh)) {
            IDirect3DRMMesh* mesh = nullptr;
            bool hasNormals = false;
            LoadMesh(child, &mesh, &water, &hasNormals);
            if (mesh) {
                // A mesh with an information id must stay a visual of its own, because PickInfoId
                // reads the id from the visual that was hit and merging would lose it. A mesh that
                // brought its own normals is kept apart too.
                if (mesh->GetAppData() == 0 && !hasNormals) {
                    // Group 0 speaks for the whole mesh, since LoadMesh sets one quality on the
                    // builder it comes from.
                    bool smooth = (mesh->GetGroupQuality(0) & D3DRMSHADE_GOURAUD) != 0;
                    hr = (smooth ? gouraud : flat)->AddMesh(mesh);
                    (smooth ? gouraudCount : flatCount)++;
                } else {
                    // A separate mesh is scaled here because it does not pass through BuildMerged.
                    // Scaling the merged ones here as well would apply kUnit twice.
                    hr = mesh->Scale(kUnit, kUnit, kUnit);
                    if (SUCCEEDED(hr)) hr = frame->AddVisual(mesh);
                }
                mesh->Release();
                if (FAILED(hr)) {
                    REPORT_ERROR(hr);
                    stop = true;
                }
            }
        } else if (IsType(child, TID_KLCrossSprite)) {
            LoadCrossSprite(child, frame);
        } else if (IsType(child, TID_KLSoundZoneList)) {
            LoadSoundZones(child, record);
        } else if (IsType(child, TID_D3DRMFrameTransformMatrix)) {
            DWORD size = 0;
            void* bytes = nullptr;
            if (FAILED(child->GetData(nullptr, &size, &bytes))) {
                result = kGeneralFailure;
                stop = true;
            } else if (size == 64) {
                // Sixteen floats make 64 bytes; data of another size is ignored and the frame
                // keeps its transform.
                D3DRMMATRIX4D m;
                memcpy(m, bytes, 64);
                // Row 3 holds the translation, the one part measured in file units. The other rows
                // carry rotation and scale and must stay as they are.
                m[3][0] *= kUnit;
                m[3][1] *= kUnit;
                m[3][2] *= kUnit;
                frame->AddTransform(D3DRMCOMBINE_REPLACE, m);
            }
        } else if (IsType(child, TID_KLVisibilityAreas)) {
            DWORD count = 0;
            const BYTE* rects = nullptr;
            // An area is four floats, 16 bytes, and Span refuses a count that the data cannot
            // hold.
            if (!GetDataOf(child, &reader) || !reader.Dword(&count) || !(rects = reader.Span(count, 16))) {
                result = kGeneralFailure;
                stop = true;
            } else if (count > 0) {
                // The floats are copied into a properly aligned array. It is freed right after
                // AddAreas, which therefore must not keep the pointer.
                float* values = new float[4 * (size_t)count];
                memcpy(values, rects, 16 * (size_t)count);
                AddAreas(record, count, values);
                delete[] values;
            }
        } else if (IsType(child, TID_KLImpostorRange)) {
            D3DVECTOR unused;
            float distance = 0.0f;
            // The vector is read just to step over it; the distance follows it in the data.
            if (!GetDataOf(child, &reader) || !reader.Vector(&unused) || !reader.Float(&distance)) {
                result = kGeneralFailure;
                stop = true;
            } else {
                record->impostorEnabled = true;
                record->impostorDistance = distance * kUnit;
            }
        } else if (IsType(child, TID_KLNoPick)) {
            // Leaving out the pick flag makes RayPick pass over this frame, while it is still
            // drawn.
            frame->SetTraversalOptions(D3DRMFRAME_RENDERENABLE);
        } else if (IsType(child, TID_KLInfoId)) {
            DWORD id = 0;
            if (!GetDataOf(child, &reader) || !reader.Dword(&id)) {
                result = kGeneralFailure;
                stop = true;
            } else {
                // This id serves objects whose visual has none: PickInfoId goes up from the hit
                // frame and takes the first nonzero one.
                record->infoId = id;
            }
        }
        child->Release();
    }
    // Merged meshes are built after the loop, once all parts are in. After an earlier failure
    // neither is built, and a failed flat mesh also skips the smooth one.
    if (!stop && flatCount > 0 && !BuildMerged(flat, D3DRMRENDER_FLAT, frame, water)) stop = true;
    if (!stop && gouraudCount > 0) BuildMerged(gouraud, D3DRMRENDER_GOURAUD, frame, false);
    flat->Release();
    gouraud->Release();
    return result;
}

// Applies the materials of a MeshMaterialList to the builder.
static void ApplyMaterials(IDirect3DRMMeshBuilder3* builder, DataReader& list, DWORD nFaces,
                           const MaterialRef* entries, int count) {
    D3DCOLOR colour = D3DRMCreateColorRGB(255.0f, 255.0f, 255.0f);
    DWORD nMaterials = 0, nFaceIndexes = 0;
    const BYTE* indexes = nullptr;
    if (!list.Dword(&nMaterials) || !list.Dword(&nFaceIndexes) || !(indexes = list.Span(nFaceIndexes, 4))) {
        // A list too short to hold its indices: the whole mesh takes the
        // first entry and stays white.
        nMaterials = 0;
        // One more than the face count can never equal it, so the per-face branch below is ruled
        // out and indexes, which may be null, is not read.
        nFaceIndexes = nFaces + 1;
    }
    // There is at least one entry, because LoadMesh calls this just for a count above 0.
    const MaterialRef& first = entries[0];
    bool whole = true;
    if (nMaterials == 1) {
        // A single material without a texture gives the mesh its ambient colour. With a texture
        // the colour stays white, so that it does not tint the picture.
        if (!first.texture && first.material) {
            D3DVALUE r, g, b;
            first.material->GetAmbient(&r, &g, &b);
            colour = D3DRMCreateColorRGB(r, g, b);
        }
    } else if (nFaceIndexes == nFaces) {
        // There is one index for each face, so materials go on face by face. For example, 2
        // materials and 12 indexes for 12 faces come here, while 2 materials and 5 indexes leave
        // the whole mesh with the first entry.
        whole = false;
        for (DWORD i = 0; i < nFaces; i++) {
            DWORD index = 0;
            memcpy(&index, indexes + 4 * i, 4);
            // An index past the references gives the face nothing.
            MaterialRef entry = index < (DWORD)count ? entries[index] : MaterialRef{nullptr, nullptr};
            IDirect3DRMFace2* face = nullptr;
            if (FAILED(builder->GetFace(i, &face)) || !face) continue;
            face->SetMaterial(entry.material);
            face->SetTexture(entry.texture);
            face->Release();
        }
    }
    if (whole) {
        if (first.material) builder->SetMaterial(first.material);
        if (first.texture) builder->SetTexture(first.texture);
    }
    builder->SetColor(colour);
}

// Turns one mesh object into a mesh in file units, with its materials, texture coordinates and
// information id. DXFILE_OK does not promise a mesh, so the caller has to test *ppMesh.
// *pbHasNormals is written after the data has passed its checks, so the caller must set it
// beforehand.
HRESULT LoadMesh(IDirectXFileData* pData, IDirect3DRMMesh** ppMesh, bool* pbWater, bool* pbHasNormals) {
    *pbWater = false;
    *ppMesh = nullptr;
    char name[80];
    DWORD nameSize = sizeof(name);
    DataReader reader(nullptr, 0);
    if (FAILED(pData->GetName(name, &nameSize)) || !GetDataOf(pData, &reader)) return kGeneralFailure;

    DWORD smooth = 0, nVertices = 0, nFaces = 0, nNormals = 0;
    const BYTE* vertexBytes = nullptr;
    const BYTE* faceBytes = nullptr;
    const BYTE* normalBytes = nullptr;
    // The order of the fields is fixed: smooth flag, vertices, faces, normals, each array after
    // its count. A vertex or normal takes 12 bytes, and a face 16: its corner count and three
    // indexes. Every read moves the position, so the chain must keep this order.
    bool ok = reader.Dword(&smooth) && reader.Dword(&nVertices) && (vertexBytes = reader.Span(nVertices, 12)) &&
              reader.Dword(&nFaces) && (faceBytes = reader.Span(nFaces, 16)) && reader.Dword(&nNormals) &&
              (normalBytes = reader.Span(nNormals, 12));
    if (!ok) return kGeneralFailure;
    for (DWORD i = 0; i < nFaces; i++) {
        DWORD n = 0;
        memcpy(&n, faceBytes + 16 * i, 4);
        // Only triangles keep the layout the loader reads; anything else
        // would shift every later field.
        if (n != 3) {
            REPORT_ERROR(DXFILEERR_BADARRAYSIZE);
            return kGeneralFailure;
        }
    }
    // Counted before the test for an empty mesh, so that empty ones also move the bar on. With a
    // total of 100 the 25th mesh shows a quarter; a total of 0 or less shows a full bar.
    g_meshesLoaded++;
    ShowLoadProgress(g_meshTotal > 0 ? (float)g_meshesLoaded / (float)g_meshTotal : 1.0f, false);
    if (nFaces == 0 || nVertices == 0) return DXFILE_OK;

    IDirect3DRMMeshBuilder3* builder = nullptr;
    HRESULT hr = g_pD3DRM->CreateMeshBuilder(&builder);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return DXFILE_OK;
    }
    D3DVECTOR* vertices = new D3DVECTOR[nVertices];
    memcpy(vertices, vertexBytes, 12 * (size_t)nVertices);
    // Normals that do not match the vertices one to one are ignored: the
    // mesh is built as if it brought none.
    const bool withNormals = nNormals == nVertices;
    *pbHasNormals = withNormals;
    // In the list for AddFaces a triangle is its corner count and three vertex indexes, 4 values,
    // or with normals three index pairs, 7 values. One more value holds the closing zero: 12
    // triangles with normals need 7 x 12 + 1 = 85.
    const size_t perFace = withNormals ? 7 : 4;
    DWORD* faces = new DWORD[perFace * nFaces + 1];
    DWORD* f = faces;
    for (DWORD i = 0; i < nFaces; i++) {
        DWORD idx[3];
        memcpy(idx, faceBytes + 16 * i + 4, 12);
        *f++ = 3;
        for (DWORD k = 0; k < 3; k++) {
            *f++ = idx[k];
            // Normal i belongs to vertex i, so the same index serves for both.
            if (withNormals) *f++ = idx[k];
        }
    }
    *f = 0;
    D3DVECTOR* normals = nullptr;
    if (withNormals) {
        normals = new D3DVECTOR[nNormals];
        memcpy(normals, normalBytes, 12 * (size_t)nNormals);
    }
    // The face list carries no count; AddFaces stops at its closing zero.
    hr = builder->AddFaces(nVertices, vertices, withNormals ? nNormals : 0, normals, faces, nullptr);
    if (SUCCEEDED(hr)) {
        if (withNormals) {
            // The shading set here comes back in LoadFrame, which reads it from the finished mesh
            // to choose between the flat and the smooth builder.
            hr = builder->SetQuality(g_meshQuality | D3DRMSHADE_GOURAUD);
        } else if (smooth) {
            // A smooth mesh without usable normals has them generated. The crease angle of pi / 2
            // keeps edges sharp where faces meet at more than 90 degrees.
            hr = builder->SetQuality(g_meshQuality | D3DRMSHADE_GOURAUD);
            if (SUCCEEDED(hr))
                hr = builder->GenerateNormals(3.1415927f / 2.0f, D3DRMGENERATENORMALS_USECREASEANGLE);
        } else {
            hr = builder->SetQuality(g_meshQuality);
        }
    }
    if (SUCCEEDED(hr)) hr = builder->SetColor(0xFFFFFFFF);
    delete[] vertices;
    delete[] normals;
    delete[] faces;
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        builder->Release();
        return DXFILE_OK;
    }

    DWORD infoId = 0;
    IDirectXFileData* child = nullptr;
    while (NextDataChild(pData, &child)) {
        DataReader data(nullptr, 0);
        // A child whose data cannot be read gives up the whole mesh: the builder goes and *ppMesh
        // is still null.
        if (!GetDataOf(child, &data)) {
            child->Release();
            builder->Release();
            return DXFILE_OK;
        }
        if (IsType(child, TID_D3DRMMeshMaterialList)) {
            MaterialRef* entries = nullptr;
            int count = 0;
            // The list is read in two ways: its child objects name the materials, while its own
            // data, in the reader, assigns them to faces. The entries come back as an array to
            // delete here, or null when the count is 0.
            CollectMaterialRefs(child, &entries, &count);
            if (count > 0) {
                ApplyMaterials(builder, data, nFaces, entries, count);
                delete[] entries;
            }
        } else if (IsType(child, TID_D3DRMMeshTextureCoords)) {
            DWORD n = 0;
            const BYTE* uv = nullptr;
            // Coordinates are used when there is exactly one pair per vertex, 8 bytes each;
            // otherwise the mesh keeps none from the file.
            if (data.Dword(&n) && n == nVertices && (uv = data.Span(n, 8))) {
                for (DWORD i = 0; i < n; i++) {
                    float t[2];
                    memcpy(t, uv + 8 * i, 8);
                    builder->SetTextureCoordinates(i, t[0], t[1]);
                }
            }
        } else if (IsType(child, TID_KLWaterMark)) {
            *pbWater = true;
        } else if (IsType(child, TID_KLInfoId)) {
            // With data too short for a number the id stays 0, which means no information.
            data.Dword(&infoId);
        }
        child->Release();
    }
    // The id goes onto the finished mesh as its application data, where LoadFrame and PickInfoId
    // look for it.
    hr = builder->CreateMesh(ppMesh);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        *ppMesh = nullptr;
    } else {
        (*ppMesh)->SetAppData(infoId);
        (*ppMesh)->SetName(name);
    }
    builder->Empty(0);
    builder->Release();
    return DXFILE_OK;
}

// Gathers the references in list order, because the face indexes in ApplyMaterials count into this
// array. The caller deletes the array but does not release the materials and textures in it.
void CollectMaterialRefs(IDirectXFileData* pList, MaterialRef** ppEntries, int* pnCount) {
    MaterialRef pairs[MAX_MATERIAL_REFS];
    int count = 0;
    IDirectXFileObject* object = nullptr;
    while (SUCCEEDED(pList->GetNextObject(&object)) && object) {
        char name[100];
        // References past the hundredth are dropped.
        if (count < MAX_MATERIAL_REFS && ResolveMaterialName(object, name, sizeof(name))) {
            g_materials.Lookup(name, &pairs[count].material, &pairs[count].texture);
            count++;
        }
        object->Release();
    }
    *pnCount = count;
    *ppEntries = nullptr;
    if (count > 0) {
        *ppEntries = new MaterialRef[count];
        // A plain byte copy is enough, as an entry is a pair of pointers and no references are
        // counted.
        memcpy(*ppEntries, pairs, sizeof(MaterialRef) * count);
    }
}

HRESULT LoadMaterial(IDirectXFileData* pData) {
    char name[100];
    DWORD nameSize = sizeof(name);
    // The first material of a name stays in force: a later one of the same name is turned away
    // here, before anything is created.
    if (FAILED(pData->GetName(name, &nameSize)) || g_materials.Find(name) >= 0) return kGeneralFailure;
    DataReader reader(nullptr, 0);
    // The standard material layout: face colour with alpha in 0 to 3, power in 4, specular in 5 to
    // 7, emissive in 8 to 10. All eleven must be present, though just the face colour and specular
    // are used.
    float c[11];
    if (!GetDataOf(pData, &reader)) return DXFILE_OK;
    for (float& v : c)
        if (!reader.Float(&v)) return DXFILE_OK;

    IDirect3DRMMaterial2* material = nullptr;
    // The power is 1000 and the emissive colour black for every material, whatever the file gives.
    HRESULT hr = g_pD3DRM->CreateMaterial(1000.0f, &material);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return hr;
    }
    material->SetName(name);
    material->SetAmbient(c[0], c[1], c[2]);
    material->SetSpecular(c[5], c[6], c[7]);
    material->SetEmissive(0.0f, 0.0f, 0.0f);

    IDirect3DRMTexture3* texture = nullptr;
    IDirectXFileObject* object = nullptr;
    // One child is looked at, the first. If it is not a texture file name, the material stays
    // untextured.
    if (SUCCEEDED(pData->GetNextObject(&object)) && object) {
        IDirectXFileData* child = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&child))) && child) {
            if (IsType(child, TID_D3DRMTextureFilename)) {
                DataReader tex(nullptr, 0);
                DWORD transparent = 0;
                float rgb[3];
                const char* file = nullptr;
                // The program's own layout puts a transparency flag and a key colour before the
                // file name. If one of them is missing, the material is dropped and its name stays
                // free.
                if (!GetDataOf(child, &tex) || !tex.Dword(&transparent) || !tex.Float(&rgb[0]) ||
                    !tex.Float(&rgb[1]) || !tex.Float(&rgb[2]) || !tex.String(&file)) {
                    child->Release();
                    object->Release();
                    material->Release();
                    return DXFILE_OK;
                }
                // A missing picture is shown to the visitor, but the material is kept and falls
                // back on its ambient colour.
                if (FAILED(g_pD3DRM->LoadTexture(file, &texture)) || !texture) {
                    texture = nullptr;
                    ShowError("Cannot load file: %s\n", file);
                } else {
                    // White replaces the file's colour so that the texture appears in its own
                    // colours.
                    material->SetAmbient(1.0f, 1.0f, 1.0f);
                    texture->SetColors(16);
                    texture->SetCacheOptions(0, D3DRMTEXTURE_DOWNSAMPLEPOINT);
                    if (transparent) {
                        texture->SetDecalTransparency(TRUE);
                        texture->SetDecalTransparentColor(D3DRMCreateColorRGB(rgb[0], rgb[1], rgb[2]));
                    }
                }
            }
            child->Release();
        }
        object->Release();
    }
    // Both references pass to the table when Add succeeds; when it fails they are still held here
    // and have to be released.
    if (!g_materials.Add(material, texture)) {
        material->Release();
        if (texture) texture->Release();
        return kGeneralFailure;
    }
    return DXFILE_OK;
}

// Builds two upright rectangles that cross at a right angle and carry the same picture, in a frame
// of their own under pFrame. The sizes are scaled before the vertices are made, so the mesh itself
// needs no Scale.
HRESULT LoadCrossSprite(IDirectXFileData* pData, IDirect3DRMFrame3* pFrame) {
    DataReader reader(nullptr, 0);
    D3DVECTOR pos;
    float left = 0, right = 0, height = 0;
    if (!GetDataOf(pData, &reader) || !reader.Vector(&pos) || !reader.Float(&left) || !reader.Float(&right) ||
        !reader.Float(&height))
        return kGeneralFailure;
    D3DRMVectorScale(&pos, &pos, kUnit);
    left *= kUnit;
    right *= kUnit;
    height *= kUnit;

    IDirect3DRMFrame3* frame = nullptr;
    HRESULT hr = g_pD3DRM->CreateFrame(pFrame, &frame);
    if (FAILED(hr) || !frame) {
        REPORT_ERROR(FAILED(hr) ? hr : E_FAIL);
        return kGeneralFailure;
    }
    AttachRecord(new CFrame, frame);
    IDirect3DRMMeshBuilder3* builder = nullptr;
    hr = g_pD3DRM->CreateMeshBuilder(&builder);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return kGeneralFailure;
    }
    // Vertices 0 to 3 lie in the plane z = 0 and 4 to 7 in x = 0. Both rectangles stand on y = 0
    // and cross on the vertical axis, which need not be their middle: left and right may differ.
    D3DVECTOR v[8] = {{-left, 0, 0},     {right, 0, 0}, {-left, height, 0}, {right, height, 0},
                      {0, 0, right},     {0, 0, -left}, {0, height, right}, {0, height, -left}};
    // Each triangle appears twice with opposite winding, as in 0 1 2 and 0 2 1, so the rectangles
    // can be seen from both sides with back faces culled. Four triangles in two windings make the
    // 8 faces.
    DWORD faces[8 * 4 + 1] = {3, 0, 1, 2, 3, 0, 2, 1, 3, 1, 2, 3, 3, 1, 3, 2, 3, 4, 5, 6,
                              3, 4, 6, 5, 3, 5, 6, 7, 3, 5, 7, 6, 0};
    // The second coordinate is 1 at the foot and 0 at the top, which stands the picture upright.
    // The first runs from 0 at the left edge to 1 at the right.
    static const float uv[8][2] = {{0, 1}, {1, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}, {1, 0}, {0, 0}};
    builder->ReserveSpace(8, 0, 8);
    builder->AddFaces(8, v, 0, nullptr, faces, nullptr);
    builder->SetColor(0xFFFFFFFF);
    frame->SetPosition(pFrame, pos.x, pos.y, pos.z);

    IDirectXFileObject* object = nullptr;
    // The first child object is expected to refer to the material. Without one the sprite is still
    // built, plain white.
    if (SUCCEEDED(pData->GetNextObject(&object)) && object) {
        char name[100];
        if (ResolveMaterialName(object, name, sizeof(name))) {
            IDirect3DRMMaterial2* material = nullptr;
            IDirect3DRMTexture3* texture = nullptr;
            g_materials.Lookup(name, &material, &texture);
            builder->SetMaterial(material);
            builder->SetTexture(texture);
            for (DWORD i = 0; i < 8; i++) builder->SetTextureCoordinates(i, uv[i][0], uv[i][1]);
        }
        object->Release();
    }
    IDirect3DRMMesh* mesh = nullptr;
    if (SUCCEEDED(builder->CreateMesh(&mesh)) && mesh) {
        frame->AddVisual(mesh);
        mesh->Release();
    }
    // The sprite is drawn but not picked, so a picking ray goes on to what stands behind it.
    frame->SetTraversalOptions(D3DRMFRAME_RENDERENABLE);
    // The turn about the vertical axis depends on rand(), so sprites stand at different angles.
    // The last argument runs from 0 to about 3.28 where RAND_MAX is 32767.
    RotateFrame(frame, frame, 0.0f, 1.0f, 0.0f, 1.0f, (float)rand() * 0.0001f);
    builder->Release();
    return DXFILE_OK;
}

// Adds the zones of one list to the record, skipping children of other types. A zone with
// incomplete data ends the list, but the ones before it stay added, and LoadFrame carries on
// regardless of the result.
HRESULT LoadSoundZones(IDirectXFileData* pList, CFrame* pRecord) {
    IDirectXFileData* child = nullptr;
    while (NextDataChild(pList, &child)) {
        if (IsType(child, TID_KLSoundZone)) {
            DataReader reader(nullptr, 0);
            D3DVECTOR centre;
            float radius = 0, from = 0, to = 0;
            const char* wave = nullptr;
            if (!GetDataOf(child, &reader) || !reader.Vector(&centre) || !reader.Float(&radius) ||
                !reader.Float(&from) || !reader.Float(&to) || !reader.String(&wave)) {
                child->Release();
                return kGeneralFailure;
            }
            D3DRMVectorScale(&centre, &centre, kUnit);
            // This is pi / 180: the file gives the two angles in degrees, so 90 becomes about
            // 1.5708.
            const float toRadians = 0.0055555557f * 3.1415927f;
            // The wave name points into the child's data, so the child is released after this
            // call. With a null record the zones are read but not added.
            if (pRecord) AddSoundZone(pRecord, centre, radius * kUnit, from * toRadians, to * toRadians, wave);
        }
        child->Release();
    }
    return DXFILE_OK;
}
