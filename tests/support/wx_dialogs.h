#pragma once
// Answers modal dialogs in tests: wxTEST_DIALOG(code, qstest::Answer<T>(fn))
// calls fn with the dialog instead of showing it and returns fn's result.
#include <wx/filedlg.h>
#include <wx/testing.h>

#include <functional>

#include "wx_wait.h"

namespace qstest {

template <class T>
class Answer : public wxExpectModalBase<T, Answer<T>> {
public:
    explicit Answer(std::function<int(T*)> fn) : m_fn(std::move(fn)) {}

protected:
    int OnInvoked(T* dialog) const override { return m_fn(dialog); }

private:
    std::function<int(T*)> m_fn;
};

// The toolkit's chooser takes a typed path only once its events have run.
inline void TypePath(wxFileDialog* dialog, const wxString& path) {
    dialog->SetPath(path);
    PumpUntil([&] { return !dialog->GetPath().empty(); });
}

}  // namespace qstest
