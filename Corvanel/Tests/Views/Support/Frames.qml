import QtQuick

// Waits on the windows of the view tests. A window draws only when something in it changed, and the test's
// wait for "the next frame" would sit out its whole timeout where nothing had changed since the last one
// (a picture taken after a check that already saw the change drawn): the window is asked for a frame first,
// so every wait ends with the scene as it stands drawn, one frame later.
QtObject {
    // The test case whose waits these are.
    required property Item test

    // Waits until `item`'s window has drawn the scene as it stands; false if it drew nothing in five seconds.
    function drawn(item) {
        const window = item.Window.window
        if (window)
            window.update()
        return test.waitForRendering(item)
    }
}
