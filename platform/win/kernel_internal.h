// Kernel objects behind HANDLE values (files, searches, threads, events),
// and the per-thread last-error code, shared by the files of platform/win.
//
// Handle values are small integers that are never reused, so a closed
// handle stays invalid instead of naming some later object. Lookups hand
// out shared ownership: an object closed on one thread while another waits
// on it lives until that wait ends.
#pragma once

#include <memory>
#include <string>

#include "platform/win/win.h"

namespace kl::win {

struct KernelObject {
    virtual ~KernelObject() = default;
};

HANDLE AddHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> FindHandleAs(HANDLE handle) {
    return std::dynamic_pointer_cast<T>(FindHandle(handle));
}
// Forgets the handle; false when it was not open.
bool RemoveHandle(HANDLE handle);

// Sets the thread's last-error code and, when given, its readable reason.
void Fail(DWORD code, const char* format = nullptr, ...) __attribute__((format(printf, 2, 3)));

// A host path in Windows form: '/' turned into '\'.
std::string ToWindowsForm(const std::string& hostPath);

// Copies text into a caller's buffer of size bytes, cut to fit and always
// zero-terminated when size > 0. Returns the number of bytes copied.
size_t CopyOut(const std::string& text, char* buffer, size_t size);

// Tests: what the DirectX setup library's version call reports.
void SetDirectXVersionForTest(DWORD version, DWORD revision);

}  // namespace kl::win
