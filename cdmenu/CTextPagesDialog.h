// The reader of the three texts about the site (history, architecture,
// education): a text laid out page by page on the parchment picture in the
// launcher's font, every wrapped line justified to the full width, pages
// turned with a slide, three blinking tabs to switch texts, previous, next
// and home buttons. The menu makes the language's folder current first.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"

class CTextPagesDialog : public CDialog {
public:
    static constexpr int kTextSize = 65536;
    static constexpr int kMaxPages = 4096;

    explicit CTextPagesDialog(CWnd* parent = nullptr);

    // The base letter whose width a TCVN3 letter is measured with (the
    // letter itself when it has none).
    BYTE MapToBaseLetter(BYTE c) const;
    // Reads a text (binary, at most 64 KiB; a missing file gives no text)
    // and starts it at its first page.
    void ReadText(const char* file);
    // Lays out the current page into dc: onto the page picture (the page
    // area restored from the clean picture first) or onto a white mask.
    void DrawPage(HDC dc, int left, int top, int width, int height, bool onPicture);
    void ShowNextPage();
    void ShowPreviousPage();

    // Where page k begins (0 while it has not been reached), for tests.
    uint32_t PageStart(int k) const { return k >= 0 && k < kMaxPages ? m_pageStarts[k] : 0; }
    int CurrentPage() const { return m_nCurrentPage; }
    // Loads the base-letter table (string resources 8 and 9).
    void LoadBaseLetters();

protected:
    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void SelectTab(int tab, const char* file);
    void DrawBothPages();

    char m_text[kTextSize] = {};
    int m_nTextLength = 0;
    uint32_t m_pageStarts[kMaxPages] = {};
    int m_nCurrentPage = 0;
    char m_szLetters[100] = {}, m_szBaseLetters[100] = {};
    BYTE m_baseOf[256] = {};  // MapToBaseLetter of every code, made with the table
    HDC m_hPage = nullptr, m_hClean = nullptr, m_hMask = nullptr;
    HBITMAP m_hPageBitmap = nullptr, m_hCleanBitmap = nullptr, m_hMaskBitmap = nullptr;
    HGDIOBJ m_hPageOriginal = nullptr, m_hCleanOriginal = nullptr, m_hMaskOriginal = nullptr;
    HFONT m_hFont = nullptr;
    int m_nBlink = 0;
    HCURSOR m_hArrowCursor = nullptr, m_hHandCursor = nullptr;
};
