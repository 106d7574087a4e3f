// The video control as the class library hosts it: a HostedControl over
// its site window that answers the dispatch ids of media.h. Internal to
// platform/media (its tests use the typed calls).
#pragma once

#include <memory>
#include <string>

#include "platform/mfc/control_host_shared.h"

namespace kl::media {

class Player final : public kl::mfc::HostedControl {
public:
    explicit Player(HWND window);
    ~Player() override;

    HRESULT Invoke(DISPID dispid, WORD flags, const std::vector<kl::mfc::DispValue>& args,
                   kl::mfc::DispValue& result) override;
    bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

    HRESULT PutFileName(const std::string& name);
    const std::string& FileName() const { return fileName_; }
    HRESULT Play();
    double CurrentPosition() const;
    double Duration() const;
    bool Playing() const { return playing_; }

private:
    struct Playback;
    void Tick();
    void Paint(HDC dc);
    void Draw();
    void End();

    HWND hwnd_;
    std::string fileName_;
    std::unique_ptr<Playback> playback_;
    bool playing_ = false, ended_ = false;
};

}  // namespace kl::media
