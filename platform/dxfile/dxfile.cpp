// The reader's COM objects over the parser of xparse.h: the reader holds
// the registered templates, an enumeration holds one parsed file, data
// objects and references share that file.
#include <cstring>
#include <memory>

#include "platform/dxfile/xparse.h"
#include "platform/core/runtime.h"

namespace kl::xfile {
namespace {

using FilePtr = std::shared_ptr<ParsedFile>;

// Serves both name getters with a two-step protocol: a call with a null buffer asks for the size,
// a second call fetches the text. For the name "Cube" the size is 5, NUL included; a buffer of 4
// fails but still gets 5 back in *length, so the caller can retry. An unnamed object needs 1 byte.
HRESULT CopyName(const std::string& name, LPSTR out, LPDWORD length) {
    if (!length) return DXFILEERR_BADVALUE;
    const DWORD needed = static_cast<DWORD>(name.size() + 1);
    if (!out) {
        *length = needed;
        return DXFILE_OK;
    }
    if (*length < needed) {
        *length = needed;
        return DXFILEERR_BADVALUE;
    }
    std::memcpy(out, name.c_str(), needed);
    *length = needed;
    return DXFILE_OK;
}

class XData;
// Declared ahead because XReference::Resolve creates an XData, while XData::GetNextObject creates
// an XReference; neither class can come first without this.
HRESULT WrapData(const FilePtr& file, std::shared_ptr<DataObject> obj, IDirectXFileData** out);

// A reference met among an object's children. It stores just the name and GUID it was written with
// and looks up the target when Resolve is called, so a reference may point to an object further on
// in the file.
class XReference final : public ComObject<XReference, IDirectXFileDataReference> {
public:
    XReference(FilePtr file, std::string name, std::optional<GUID> id)
        : file_(std::move(file)), name_(std::move(name)), id_(id) {}
    // IDirectXFileObject is a base of the implemented interface and has its own iid, so a query
    // for it is answered here. Callers of GetNextObject hold that base pointer.
    void* ExtraInterface(REFIID riid) {
        return riid == IDirectXFileObject::iid ? static_cast<IDirectXFileObject*>(this) : nullptr;
    }
    HRESULT GetName(LPSTR name, LPDWORD length) override { return CopyName(name_, name, length); }
    HRESULT GetId(LPGUID id) override {
        if (!id) return DXFILEERR_BADVALUE;
        *id = id_ ? *id_ : GUID_NULL;
        return DXFILE_OK;
    }
    HRESULT Resolve(IDirectXFileData** target) override {
        if (!target) return DXFILEERR_BADVALUE;
        *target = nullptr;
        // The target may lie beyond what the enumeration has read so far, so the rest is parsed
        // first. The result is not tested: the lookup runs over whatever objects the file then
        // holds.
        file_->ParseAll();
        std::shared_ptr<DataObject> found;
        if (!name_.empty()) found = file_->FindByName(name_);
        // The GUID is tried when the name is empty or finds nothing; when both would match, the
        // name wins.
        if (!found && id_) found = file_->FindById(*id_);
        if (!found) {
            kl::SetError("reference to \"%s\" names no data object", name_.c_str());
            return DXFILEERR_BADDATAREFERENCE;
        }
        return WrapData(file_, std::move(found), target);
    }

private:
    FilePtr file_;
    std::string name_;
    std::optional<GUID> id_;
};

// A view of one parsed object, sharing the object and its file through shared pointers. Two views
// of the same object see the same data but walk its children independently, since next_ belongs to
// the view.
class XData final : public ComObject<XData, IDirectXFileData> {
public:
    XData(FilePtr file, std::shared_ptr<DataObject> obj) : file_(std::move(file)), obj_(std::move(obj)) {}
    void* ExtraInterface(REFIID riid) {
        return riid == IDirectXFileObject::iid ? static_cast<IDirectXFileObject*>(this) : nullptr;
    }
    HRESULT GetName(LPSTR name, LPDWORD length) override { return CopyName(obj_->name, name, length); }
    HRESULT GetId(LPGUID id) override {
        if (!id) return DXFILEERR_BADVALUE;
        *id = obj_->id ? *obj_->id : GUID_NULL;
        return DXFILE_OK;
    }
    HRESULT GetData(LPCSTR member, DWORD* size, void** data) override {
        if (!size || !data) return DXFILEERR_BADVALUE;
        if (!member) {
            *size = static_cast<DWORD>(obj_->data.size());
            *data = obj_->data.data();
            return DXFILE_OK;
        }
        for (const auto& m : obj_->members) {
            if (m.name == member) {
                *size = static_cast<DWORD>(m.size);
                *data = obj_->data.data() + m.offset;
                return DXFILE_OK;
            }
        }
        return DXFILEERR_NOTFOUND;
    }
    HRESULT GetType(const GUID** type) override {
        if (!type) return DXFILEERR_BADVALUE;
        *type = &obj_->tpl->guid;
        return DXFILE_OK;
    }
    HRESULT GetNextObject(IDirectXFileObject** child) override {
        if (!child) return DXFILEERR_BADVALUE;
        *child = nullptr;
        if (next_ >= obj_->children.size()) return DXFILEERR_NOMOREOBJECTS;
        // The cursor moves before the child is wrapped, so each call yields the next child. There
        // is no rewind; a fresh view starts at the first child again.
        const Child& c = obj_->children[next_++];
        if (c.kind == Child::Kind::Reference) {
            *child = static_cast<IDirectXFileDataReference*>(new XReference(file_, c.refName, c.refId));
            return DXFILE_OK;
        }
        *child = static_cast<IDirectXFileData*>(new XData(file_, c.data));
        return DXFILE_OK;
    }

private:
    FilePtr file_;
    std::shared_ptr<DataObject> obj_;
    size_t next_ = 0;
};

HRESULT WrapData(const FilePtr& file, std::shared_ptr<DataObject> obj, IDirectXFileData** out) {
    *out = new XData(file, std::move(obj));
    return DXFILE_OK;
}

// Walks and searches the top-level objects of one file. next_ is an index, not an iterator,
// because the list can grow between calls as more of the file is parsed.
class XEnum final : public ComObject<XEnum, IDirectXFileEnumObject> {
public:
    explicit XEnum(FilePtr file) : file_(std::move(file)) {}

    HRESULT GetNextDataObject(IDirectXFileData** data) override {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        // Parses only when the walk has caught up with the objects already read. If a search or a
        // Resolve has parsed ahead, those objects are handed out without further parsing.
        while (next_ >= file_->TopLevel().size()) {
            std::shared_ptr<DataObject> obj;
            HRESULT hr = file_->ParseNext(obj);
            if (hr != DXFILE_OK) {
                // Running out of objects is the normal end of a walk, so it leaves no error text.
                if (hr != DXFILEERR_NOMOREOBJECTS) kl::SetError("%s", file_->Error().c_str());
                return hr;
            }
        }
        return WrapData(file_, file_->TopLevel()[next_++], data);
    }
    HRESULT GetDataObjectById(REFGUID id, IDirectXFileData** data) override {
        // An object without a GUID matches no id, not even GUID_NULL, although its GetId reports
        // GUID_NULL.
        return Find([&](const DataObject& o) { return o.id && *o.id == id; }, data);
    }
    HRESULT GetDataObjectByName(LPCSTR name, IDirectXFileData** data) override {
        if (!name) return DXFILEERR_BADVALUE;
        return Find([&](const DataObject& o) { return o.name == name; }, data);
    }

private:
    template <class Pred>
    HRESULT Find(Pred pred, IDirectXFileData** data) {
        if (!data) return DXFILEERR_BADVALUE;
        *data = nullptr;
        HRESULT parsed = file_->ParseAll();
        // Objects are searched before the parse result is looked at: one that was read ahead of a
        // malformed part can still be found. The parse error is returned only if nothing matches,
        // as the wanted object might have been in the unread part.
        for (const auto& o : file_->TopLevel())
            if (pred(*o)) return WrapData(file_, o, data);
        if (parsed != DXFILE_OK) {
            kl::SetError("%s", file_->Error().c_str());
            return parsed;
        }
        return DXFILEERR_NOTFOUND;
    }

    FilePtr file_;
    size_t next_ = 0;
};

// Files larger than this are refused: no model or database comes close.
constexpr size_t kMaxFileBytes = size_t(1) << 30;

// Into room that is not cleared first: clearing a large mesh file's room
// costs a good part of reading it.
bool ReadWholeFile(std::string_view winPath, DataBytes& out) {
    return kl::ReadFileBytes(
        winPath,
        [&](size_t size) {
            out.Reserve(size);
            out.SetSize(size);
            return out.data();
        },
        kMaxFileBytes);
}

// The reader itself: registered templates gather in templates_, and each file opened is given that
// set to parse with.
class XFile final : public ComObject<XFile, IDirectXFile> {
public:
    HRESULT CreateEnumObject(LPVOID source, DXFILELOADOPTIONS options, IDirectXFileEnumObject** out) override {
        if (!out || !source) return DXFILEERR_BADVALUE;
        *out = nullptr;
        DataBytes bytes;
        std::string name;
        // Only the low four bits select the source; higher bits are ignored. DXFILELOAD_FROMSTREAM
        // has no case and ends in the default.
        switch (options & 0xF) {
            case DXFILELOAD_FROMFILE:
                name = static_cast<const char*>(source);
                if (!ReadWholeFile(name, bytes)) return DXFILEERR_FILENOTFOUND;
                break;
            case DXFILELOAD_FROMMEMORY: {
                auto* mem = static_cast<const DXFILELOADMEMORY*>(source);
                // A null pointer is accepted only with size 0; such empty input goes on to Open
                // like any other.
                if (!mem->lpMemory && mem->dSize) return DXFILEERR_BADVALUE;
                const auto* p = static_cast<const uint8_t*>(mem->lpMemory);
                bytes.Assign(p, mem->dSize);
                // Stands in for a file name, which memory input lacks.
                name = "(memory)";
                break;
            }
            case DXFILELOAD_FROMRESOURCE: return DXFILEERR_RESOURCENOTFOUND;
            case DXFILELOAD_FROMURL: return DXFILEERR_URLNOTFOUND;
            default: return DXFILEERR_BADVALUE;
        }
        auto file = std::make_shared<ParsedFile>(std::move(bytes), std::move(name), templates_);
        // Opened before the enumeration object is created, so a failure here returns an error with
        // *out still null.
        HRESULT hr = file->Open();
        if (hr != DXFILE_OK) {
            kl::SetError("%s", file->Error().c_str());
            return hr;
        }
        *out = new XEnum(std::move(file));
        return DXFILE_OK;
    }

    HRESULT RegisterTemplates(LPVOID data, DWORD size) override {
        if (!data) return DXFILEERR_BADVALUE;
        std::string why;
        HRESULT hr = ParseTemplates(static_cast<const uint8_t*>(data), size, templates_, why);
        if (hr != DXFILE_OK) kl::SetError("RegisterTemplates: %s", why.c_str());
        return hr;
    }

private:
    TemplateSet templates_;
};

}  // namespace
}  // namespace kl::xfile

HRESULT DirectXFileCreate(LPDIRECTXFILE* out) {
    if (!out) return DXFILEERR_BADVALUE;
    *out = new kl::xfile::XFile;
    return DXFILE_OK;
}
