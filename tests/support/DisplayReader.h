// What the X display shows, read back the way a user would see it: the titles of the
// windows on it, the colours of its pixels and the sizes of the windows a host's frame
// holds. The plug-in draws into windows of its own, and its boxes are windows of their own
// too, so this is what reaches the user. Needs a display (the integration tests run under
// xvfb).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <vector>

namespace vtr::test
{

struct DisplayReader
{
    DisplayReader() : display (XOpenDisplay (nullptr)) {}
    ~DisplayReader() { if (display != nullptr) XCloseDisplay (display); }

    DisplayReader (const DisplayReader&) = delete;
    DisplayReader& operator= (const DisplayReader&) = delete;

    /** The titles of the windows shown on the display: the plug-in's message boxes are
        windows of their own, titled as the box is. */
    juce::StringArray windowTitles() const
    {
        juce::StringArray titles;

        for (const auto window : childrenOf (DefaultRootWindow (display)))
        {
            XWindowAttributes attributes {};
            XTextProperty name {};

            // The framework writes titles as UTF-8 text, which XFetchName doesn't return.
            if (XGetWindowAttributes (display, window, &attributes) != 0 && attributes.map_state == IsViewable
                 && XGetWMName (display, window, &name) != 0 && name.value != nullptr)
            {
                titles.add (juce::String::fromUTF8 (reinterpret_cast<const char*> (name.value), (int) name.nitems));
                XFree (name.value);
            }
        }

        return titles;
    }

    /** How many pixels of the area are green (the labels' text colour) on the screen. */
    int greenPixelsIn (juce::Rectangle<int> area) const
    {
        auto* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned int) area.getWidth(),
                                 (unsigned int) area.getHeight(), AllPlanes, ZPixmap);

        if (image == nullptr)
            return -1;

        int green = 0;

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (image, x, y);
                const auto r = (pixel & image->red_mask) >> 16, g = (pixel & image->green_mask) >> 8, b = pixel & image->blue_mask;
                green += (g > 160 && r < 90 && b < 90) ? 1 : 0;
            }
        }

        XDestroyImage (image);
        return green;
    }

    /** The sizes of the windows shown inside `frame`, at any depth: the plug-in's own window
        and any the host puts between it and the frame. Windows of a pixel or less (focus
        proxies) are left out. */
    std::vector<juce::Rectangle<int>> windowsInside (::Window frame) const
    {
        std::vector<juce::Rectangle<int>> found;
        addWindowsInside (frame, found);
        return found;
    }

    Display* display;

private:
    void addWindowsInside (::Window parent, std::vector<juce::Rectangle<int>>& found) const
    {
        for (const auto window : childrenOf (parent))
        {
            XWindowAttributes attributes {};

            if (XGetWindowAttributes (display, window, &attributes) == 0 || attributes.map_state != IsViewable)
                continue;

            if (attributes.width > 1 && attributes.height > 1)
                found.emplace_back (attributes.x, attributes.y, attributes.width, attributes.height);

            addWindowsInside (window, found);
        }
    }

    std::vector<::Window> childrenOf (::Window parent) const
    {
        ::Window root, grandParent, *children = nullptr;
        unsigned int count = 0;

        if (display == nullptr || XQueryTree (display, parent, &root, &grandParent, &children, &count) == 0)
            return {};

        std::vector<::Window> result (children, children + count);
        XFree (children);
        return result;
    }
};

} // namespace vtr::test
