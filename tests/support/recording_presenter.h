// A message presenter for tests: records every box instead of showing it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/msgbox.h"

namespace testing_support {

class RecordingPresenter : public IMessagePresenter {
public:
    RecordingPresenter() : m_previous(SetMessagePresenter(this)) {}
    ~RecordingPresenter() override { SetMessagePresenter(m_previous); }
    RecordingPresenter(const RecordingPresenter&) = delete;
    RecordingPresenter& operator=(const RecordingPresenter&) = delete;

    int Show(const CString& caption, const CString& text, UINT type, UINT) override {
        captions.push_back(caption.bytes());
        texts.push_back(text.bytes());
        types.push_back(type);
        if (onShow)
            onShow(text);
        return answer;
    }

    std::vector<std::string> texts;  // code page 932 bytes, in the order shown
    std::vector<std::string> captions;
    std::vector<UINT> types;
    std::function<void(const CString&)> onShow;  // runs while the box would be up
    int answer = 1;                              // IDOK

private:
    IMessagePresenter* m_previous;
};

}  // namespace testing_support
