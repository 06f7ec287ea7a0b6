#pragma once

#include <filesystem>
#include <optional>

namespace pylune {

// Presents one local file in the application's own preview window. The interface supplies the
// window; without one the file is only remembered.
class PreviewPresenter {
public:
    virtual ~PreviewPresenter() = default;
    virtual void present(const std::filesystem::path& file) = 0;
};

// What the model uses before an interface exists, and in tests.
class HeadlessPreviewPresenter final : public PreviewPresenter {
public:
    void present(const std::filesystem::path& file) override { last_ = file; }
    const std::optional<std::filesystem::path>& lastPresented() const { return last_; }

private:
    std::optional<std::filesystem::path> last_;
};

} // namespace pylune
