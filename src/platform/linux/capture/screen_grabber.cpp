#include "platform/linux/capture/screen_grabber.hpp"

#include "base/files.hpp"

#include <fcntl.h>
#include <libyuv.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

namespace velk {
namespace {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

template <typename T>
Reply<T> owned(T* reply) {
    return {reply, std::free};
}

template <typename T>
Reply<T> required(T* reply) {
    if (!reply)
        throw Error("The display stopped answering");
    return owned(reply);
}

const xcb_query_extension_reply_t& extension(xcb_connection_t* x, xcb_extension_t& which) {
    const auto* data = xcb_get_extension_data(x, &which);
    if (!data || !data->present)
        throw Error("The display lacks an extension that capturing needs");
    return *data;
}

} // namespace

/// Memory that the X server writes the screen into.
class ScreenGrabber::SharedImage : Pinned {
public:
    SharedImage(xcb_connection_t* x, std::size_t size) : x_(x), segment_(xcb_generate_id(x)), size_(size) {
        const FileDescriptor memory(::memfd_create("velk-zarn-screen", MFD_CLOEXEC));
        if (memory && ::ftruncate(memory.get(), static_cast<off_t>(size)) == 0)
            pixels_ = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, memory.get(), 0);
        if (pixels_ == MAP_FAILED)
            throw Error("There is no memory to capture the screen into");
        // XCB closes the descriptor that it is given.
        xcb_shm_attach_fd(x, segment_, ::fcntl(memory.get(), F_DUPFD_CLOEXEC, 0), false);
    }

    ~SharedImage() {
        xcb_shm_detach(x_, segment_);
        ::munmap(pixels_, size_);
    }

    /// Null if the area is not on the screen any more.
    const std::uint8_t* read(xcb_window_t root, xcb_rectangle_t area) const {
        const auto request = xcb_shm_get_image(x_, root, area.x, area.y, area.width, area.height, ~0U,
                                               XCB_IMAGE_FORMAT_Z_PIXMAP, segment_, 0);
        const auto reply = owned(xcb_shm_get_image_reply(x_, request, nullptr));
        if (reply && (reply->depth < 24 || reply->depth == 30 || reply->size != size_))
            throw Error("The display's colour depth cannot be captured");
        return reply ? static_cast<const std::uint8_t*>(pixels_) : nullptr;
    }

private:
    xcb_connection_t* x_;
    xcb_shm_seg_t segment_;
    std::size_t size_;
    void* pixels_ = MAP_FAILED;
};

void ScreenGrabber::Bitmap::resize(Picture::Size to) {
    size = to;
    pixels.resize(static_cast<std::size_t>(to.width) * static_cast<std::size_t>(to.height));
}

ScreenGrabber::ScreenGrabber(int longEdge) : connection_(nullptr, xcb_disconnect) {
    int screenNumber = 0;
    connection_.reset(xcb_connect(nullptr, &screenNumber));
    // Nothing is ever withheld from a client that the server lets in: the display itself is missing.
    if (xcb_connection_has_error(x()) != 0)
        throw DesktopPreviewCaptureError(DesktopPreviewCaptureFailure::displayUnavailable);
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(x()));
    for (; screenNumber > 0; --screenNumber)
        xcb_screen_next(&screens);
    root_ = screens.data->root;

    subscribeToChanges();
    measureDisplay();
    screen_.resize(captureSize({display_.width, display_.height}, longEdge));
}

ScreenGrabber::~ScreenGrabber() = default;

void ScreenGrabber::subscribeToChanges() {
    for (xcb_extension_t* needed : {&xcb_shm_id, &xcb_xfixes_id, &xcb_damage_id, &xcb_randr_id})
        extension(x(), *needed);
    required(xcb_xfixes_query_version_reply(x(), xcb_xfixes_query_version(x(), 4, 0), nullptr));
    required(xcb_damage_query_version_reply(x(), xcb_damage_query_version(x(), 1, 1), nullptr));
    required(xcb_randr_query_version_reply(x(), xcb_randr_query_version(x(), 1, 5), nullptr));

    damage_ = xcb_generate_id(x());
    xcb_damage_create(x(), damage_, root_, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_xfixes_select_cursor_input(x(), root_, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    xcb_randr_select_input(x(), root_, XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE);
}

void ScreenGrabber::measureDisplay() {
    const auto monitors =
        required(xcb_randr_get_monitors_reply(x(), xcb_randr_get_monitors(x(), root_, true), nullptr));
    display_ = {};
    for (auto each = xcb_randr_get_monitors_monitors_iterator(monitors.get()); each.rem > 0;
         xcb_randr_monitor_info_next(&each)) {
        if (each.data->primary || display_.width == 0)
            display_ = {each.data->x, each.data->y, each.data->width, each.data->height};
    }
    if (display_.width == 0 || display_.height == 0)
        throw DesktopPreviewCaptureError(DesktopPreviewCaptureFailure::displayUnavailable);
    image_ = std::make_unique<SharedImage>(x(), std::size_t{4} * display_.width * display_.height);
    screenChanged_ = pointerShapeChanged_ = true;
}

void ScreenGrabber::takeEvents() {
    while (const auto event = owned(xcb_poll_for_event(x()))) {
        const int type = event->response_type & 0x7F;
        screenChanged_ |= type == extension(x(), xcb_damage_id).first_event + XCB_DAMAGE_NOTIFY;
        pointerShapeChanged_ |= type == extension(x(), xcb_xfixes_id).first_event + XCB_XFIXES_CURSOR_NOTIFY;
        displayChanged_ |= type == extension(x(), xcb_randr_id).first_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY;
    }
}

std::shared_ptr<const Picture> ScreenGrabber::grab() {
    takeEvents();
    // The output keeps its size, which the viewers' decoders rely on.
    if (std::exchange(displayChanged_, false))
        measureDisplay();

    const bool contentChanged = screenChanged_ || pointerShapeChanged_;
    if (std::exchange(screenChanged_, false))
        readScreen();
    if (std::exchange(pointerShapeChanged_, false))
        readPointerShape();
    const xcb_point_t before = std::exchange(pointerPosition_, readPointerPosition());
    if (contentChanged || before.x != pointerPosition_.x || before.y != pointerPosition_.y)
        picture_ = compose();
    return picture_;
}

void ScreenGrabber::readScreen() {
    // Before the read, so that whatever is drawn after it is reported again.
    xcb_damage_subtract(x(), damage_, XCB_NONE, XCB_NONE);
    const std::uint8_t* pixels = image_->read(root_, display_);
    if (!pixels) {
        measureDisplay();
        pixels = image_->read(root_, display_);
    }
    if (!pixels)
        throw Error("The screen could not be read");
    libyuv::ARGBScale(pixels, 4 * display_.width, display_.width, display_.height, screen_.at(0, 0),
                      screen_.stride(), screen_.size.width, screen_.size.height, libyuv::kFilterBox);
}

void ScreenGrabber::readPointerShape() {
    const auto shape =
        owned(xcb_xfixes_get_cursor_image_reply(x(), xcb_xfixes_get_cursor_image(x()), nullptr));
    if (!shape || shape->width == 0 || shape->height == 0)
        return pointer_.resize({});

    const auto scaled = [this](int length) { return length * screen_.size.width / display_.width; };
    pointer_.resize({std::max(1, scaled(shape->width)), std::max(1, scaled(shape->height))});
    hotSpot_ = {static_cast<std::int16_t>(scaled(shape->xhot)),
                static_cast<std::int16_t>(scaled(shape->yhot))};
    libyuv::ARGBScale(
        reinterpret_cast<const std::uint8_t*>(xcb_xfixes_get_cursor_image_cursor_image(shape.get())),
        4 * shape->width, shape->width, shape->height, pointer_.at(0, 0), pointer_.stride(),
        pointer_.size.width, pointer_.size.height, libyuv::kFilterBox);
}

xcb_point_t ScreenGrabber::readPointerPosition() {
    const auto pointer = required(xcb_query_pointer_reply(x(), xcb_query_pointer(x(), root_), nullptr));
    return {static_cast<std::int16_t>((pointer->root_x - display_.x) * screen_.size.width / display_.width -
                                      hotSpot_.x),
            static_cast<std::int16_t>((pointer->root_y - display_.y) * screen_.size.height / display_.height -
                                      hotSpot_.y)};
}

std::shared_ptr<const Picture> ScreenGrabber::compose() {
    const auto [width, height] = screen_.size;
    const int left = std::clamp<int>(pointerPosition_.x, 0, width);
    const int top = std::clamp<int>(pointerPosition_.y, 0, height);
    const int visibleWidth = std::clamp(pointerPosition_.x + pointer_.size.width, 0, width) - left;
    const int visibleHeight = std::clamp(pointerPosition_.y + pointer_.size.height, 0, height) - top;
    const bool showsPointer = visibleWidth > 0 && visibleHeight > 0;

    Bitmap covered;
    if (showsPointer) {
        covered.resize({visibleWidth, visibleHeight});
        libyuv::ARGBCopy(screen_.at(left, top), screen_.stride(), covered.at(0, 0), covered.stride(),
                         visibleWidth, visibleHeight);
        libyuv::ARGBBlend(pointer_.at(left - pointerPosition_.x, top - pointerPosition_.y), pointer_.stride(),
                          covered.at(0, 0), covered.stride(), screen_.at(left, top), screen_.stride(),
                          visibleWidth, visibleHeight);
    }
    auto picture = std::make_shared<Picture>(screen_.size);
    libyuv::ARGBToI420(screen_.at(0, 0), screen_.stride(), picture->y.data(), width, picture->u.data(),
                       picture->chromaWidth(), picture->v.data(), picture->chromaWidth(), width, height);
    if (showsPointer)
        libyuv::ARGBCopy(covered.at(0, 0), covered.stride(), screen_.at(left, top), screen_.stride(),
                         visibleWidth, visibleHeight);
    return picture;
}

} // namespace velk
