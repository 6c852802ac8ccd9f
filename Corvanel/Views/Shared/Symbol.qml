import QtQuick
import Corvanel

// A symbol of the interface by its name, drawn from our own outlines so that it looks the same on every
// desktop. `pointSize` is the side of the square the symbol fills.
Item {
    id: root

    property string name
    property color color: Theme.primary
    property real pointSize: Theme.bodySize

    // Outlines on a 100 × 100 square, filled even-odd so that inner shapes cut out.
    readonly property var outlines: ({
        "gobackward.15": "M 50 14 A 40 40 0 1 1 10 54 L 18 54 A 32 32 0 1 0 50 22 Z M 32 18 L 50 5 L 50 31 Z "
                         + "M 38 40 L 44 40 L 44 68 L 38 68 Z M 33 45 L 38 40 L 38 47 Z "
                         + "M 50 40 L 66 40 L 66 45 L 55 45 L 55 51 L 66 51 L 66 68 L 50 68 L 50 63 L 61 63 L 61 56 L 50 56 Z",
        "goforward.15": "M 50 14 A 40 40 0 1 0 90 54 L 82 54 A 32 32 0 1 1 50 22 Z M 68 18 L 50 5 L 50 31 Z "
                        + "M 38 40 L 44 40 L 44 68 L 38 68 Z M 33 45 L 38 40 L 38 47 Z "
                        + "M 50 40 L 66 40 L 66 45 L 55 45 L 55 51 L 66 51 L 66 68 L 50 68 L 50 63 L 61 63 L 61 56 L 50 56 Z",
        "minus": "M 14 45 L 86 45 L 86 55 L 14 55 Z",
        "xmark": "M 20 13 L 50 43 L 80 13 L 87 20 L 57 50 L 87 80 L 80 87 L 50 57 L 20 87 L 13 80 L 43 50 L 13 20 Z",
        "arrow.up.forward": "M 30 14 L 86 14 L 86 70 L 76 70 L 76 31 L 21 86 L 14 79 L 69 24 L 30 24 Z",
        "mic.slash.fill": "M 50 6 A 14 14 0 0 1 64 20 L 64 42 L 36 20 A 14 14 0 0 1 50 6 Z "
                          + "M 36 34 L 62 56 A 14 14 0 0 1 36 48 Z "
                          + "M 22 46 L 29 46 A 21 21 0 0 0 56 66 L 61 71 A 28 28 0 0 1 54 74 L 54 86 L 66 86 L 66 93 "
                          + "L 34 93 L 34 86 L 46 86 L 46 74 A 28 28 0 0 1 22 46 Z "
                          + "M 71 46 L 78 46 A 28 28 0 0 1 75 58 L 69 53 A 21 21 0 0 0 71 46 Z "
                          + "M 12 16 L 17 10 L 90 84 L 85 90 Z",
        "pause.fill": "M 22 12 L 40 12 L 40 88 L 22 88 Z M 60 12 L 78 12 L 78 88 L 60 88 Z",
        "play.fill": "M 22 8 L 88 50 L 22 92 Z",
        "arrow.down.to.line": "M 44 6 L 56 6 L 56 50 L 72 34 L 80 42 L 50 72 L 20 42 L 28 34 L 44 50 Z "
                              + "M 14 82 L 86 82 L 86 92 L 14 92 Z",
        "arrow.down": "M 44 8 L 56 8 L 56 70 L 76 50 L 84 58 L 50 92 L 16 58 L 24 50 L 44 70 Z",
        "checkmark.circle.fill": "M 50 4 A 46 46 0 1 1 49.99 4 Z M 27 50 L 43 66 L 74 35 L 67 28 L 43 52 L 34 43 Z",
        "mic.fill": "M 50 6 A 14 14 0 0 1 64 20 L 64 48 A 14 14 0 0 1 36 48 L 36 20 A 14 14 0 0 1 50 6 Z "
                    + "M 22 46 L 29 46 A 21 21 0 0 0 71 46 L 78 46 A 28 28 0 0 1 54 74 L 54 86 L 66 86 L 66 93 "
                    + "L 34 93 L 34 86 L 46 86 L 46 74 A 28 28 0 0 1 22 46 Z",
        "speaker.wave.2.fill": "M 6 36 L 24 36 L 48 14 L 48 86 L 24 64 L 6 64 Z "
                               + "M 60 33 A 22 22 0 0 1 60 67 L 55 62 A 15 15 0 0 0 55 38 Z "
                               + "M 71 20 A 40 40 0 0 1 71 80 L 66 75 A 33 33 0 0 0 66 25 Z",
        "gearshape": "M 83.3 36.3 L 95.1 40.9 L 95.1 59.1 L 83.3 63.7 L 83.2 63.9 L 88.3 75.4 L 75.4 88.3 L 63.9 83.2 L 63.7 83.3 L 59.1 95.1 L 40.9 95.1 L 36.3 83.3 L 36.1 83.2 L 24.6 88.3 L 11.7 75.4 L 16.8 63.9 L 16.7 63.7 L 4.9 59.1 L 4.9 40.9 L 16.7 36.3 L 16.8 36.1 L 11.7 24.6 L 24.6 11.7 L 36.1 16.8 L 36.3 16.7 L 40.9 4.9 L 59.1 4.9 L 63.7 16.7 L 63.9 16.8 L 75.4 11.7 L 88.3 24.6 L 83.2 36.1 Z M 50 35 A 15 15 0 1 1 49.99 35 Z",
        "exclamationmark.circle.fill": "M 50 4 A 46 46 0 1 1 49.99 4 Z M 44 20 L 56 20 L 54 60 L 46 60 Z "
                                       + "M 50 66 A 7 7 0 1 1 49.99 66 Z",
        "exclamationmark.triangle.fill": "M 50 6 L 96 90 L 4 90 Z M 45 32 L 55 32 L 53 64 L 47 64 Z "
                                         + "M 50 70 A 6 6 0 1 1 49.99 70 Z",
        "exclamationmark.triangle": "M 50 6 L 96 90 L 4 90 Z M 50 22 L 84 82 L 16 82 Z "
                                    + "M 46 38 L 54 38 L 52.5 62 L 47.5 62 Z M 50 66 A 5 5 0 1 1 49.99 66 Z",
        "lock.fill": "M 18 44 L 82 44 L 82 92 L 18 92 Z "
                     + "M 28 44 L 28 30 A 22 22 0 0 1 72 30 L 72 44 L 63 44 L 63 30 A 13 13 0 0 0 37 30 L 37 44 Z",
        "pip": "M 6 16 L 94 16 L 94 84 L 6 84 Z M 14 24 L 86 24 L 86 76 L 14 76 Z M 50 48 L 80 48 L 80 70 L 50 70 Z",
        "exclamationmark.magnifyingglass": "M 42 6 A 34 34 0 1 1 41.99 6 Z M 42 16 A 24 24 0 1 0 42.01 16 Z "
                                           + "M 64 68 L 70 62 L 94 86 L 86 94 L 62 70 Z M 38 22 L 46 22 L 45 46 L 39 46 Z "
                                           + "M 42 52 A 5 5 0 1 1 41.99 52 Z",
        "captions.bubble": "M 14 10 L 86 10 A 10 10 0 0 1 96 20 L 96 66 A 10 10 0 0 1 86 76 L 40 76 L 20 94 L 22 76 "
                           + "L 14 76 A 10 10 0 0 1 4 66 L 4 20 A 10 10 0 0 1 14 10 Z "
                           + "M 16 34 L 42 34 L 42 42 L 16 42 Z M 48 34 L 84 34 L 84 42 L 48 42 Z "
                           + "M 16 50 L 60 50 L 60 58 L 16 58 Z M 66 50 L 84 50 L 84 58 L 66 58 Z",
        "pause.circle": "M 50 4 A 46 46 0 1 1 49.99 4 Z M 50 12 A 38 38 0 1 0 50.01 12 Z "
                        + "M 36 30 L 45 30 L 45 70 L 36 70 Z M 55 30 L 64 30 L 64 70 L 55 70 Z",
        "stop.fill": "M 24 14 L 76 14 A 10 10 0 0 1 86 24 L 86 76 A 10 10 0 0 1 76 86 L 24 86 A 10 10 0 0 1 14 76 "
                     + "L 14 24 A 10 10 0 0 1 24 14 Z",
        "mic": "M 50 6 A 14 14 0 0 1 64 20 L 64 48 A 14 14 0 0 1 36 48 L 36 20 A 14 14 0 0 1 50 6 Z "
               + "M 50 13 A 7 7 0 0 0 43 20 L 43 48 A 7 7 0 0 0 57 48 L 57 20 A 7 7 0 0 0 50 13 Z "
               + "M 22 46 L 29 46 A 21 21 0 0 0 71 46 L 78 46 A 28 28 0 0 1 54 74 L 54 86 L 66 86 L 66 93 "
               + "L 34 93 L 34 86 L 46 86 L 46 74 A 28 28 0 0 1 22 46 Z",
        "mic.slash": "M 50 6 A 14 14 0 0 1 64 20 L 64 42 L 57 36 L 57 20 A 7 7 0 0 0 43 20 L 43 25 L 36 19 "
                     + "A 14 14 0 0 1 50 6 Z M 36 34 L 43 40 L 43 48 A 7 7 0 0 0 50 55 L 56 61 A 14 14 0 0 1 36 48 Z "
                     + "M 22 46 L 29 46 A 21 21 0 0 0 56 66 L 61 71 A 28 28 0 0 1 54 74 L 54 86 L 66 86 L 66 93 "
                     + "L 34 93 L 34 86 L 46 86 L 46 74 A 28 28 0 0 1 22 46 Z "
                     + "M 71 46 L 78 46 A 28 28 0 0 1 75 58 L 69 53 A 21 21 0 0 0 71 46 Z "
                     + "M 12 16 L 17 10 L 90 84 L 85 90 Z",
        "hourglass": "M 20 6 L 80 6 L 80 14 L 72 14 L 72 26 L 56 50 L 72 74 L 72 86 L 80 86 L 80 94 L 20 94 L 20 86 "
                     + "L 28 86 L 28 74 L 44 50 L 28 26 L 28 14 L 20 14 Z M 36 14 L 36 24 L 50 44 L 64 24 L 64 14 Z",
        "magnifyingglass": "M 42 12 A 30 30 0 1 1 41.99 12 Z M 42 20 A 22 22 0 1 1 41.99 20 Z "
                           + "M 68.2 59.8 L 94.2 85.8 L 85.8 94.2 L 59.8 68.2 Z",
        "chevron.up": "M 50 22 L 90 62 L 80 72 L 50 42 L 20 72 L 10 62 Z",
        "chevron.down": "M 50 78 L 90 38 L 80 28 L 50 58 L 20 28 L 10 38 Z",
        "chevron.backward": "M 26 50 L 64 12 L 74 22 L 46 50 L 74 78 L 64 88 Z",
        "chevron.forward": "M 74 50 L 36 12 L 26 22 L 54 50 L 26 78 L 36 88 Z",
        "calendar": "M 8 16 L 92 16 L 92 92 L 8 92 Z M 16 36 L 84 36 L 84 84 L 16 84 Z "
                    + "M 26 4 L 34 4 L 34 16 L 26 16 Z M 66 4 L 74 4 L 74 16 L 66 16 Z "
                    + "M 26 46 L 38 46 L 38 56 L 26 56 Z M 44 46 L 56 46 L 56 56 L 44 56 Z "
                    + "M 62 46 L 74 46 L 74 56 L 62 56 Z M 26 64 L 38 64 L 38 74 L 26 74 Z "
                    + "M 44 64 L 56 64 L 56 74 L 44 74 Z",
        "person": "M 50 10 A 19 19 0 1 1 49.99 10 Z M 14 90 A 36 32 0 0 1 86 90 Z",
        "person.2": "M 36 22 A 16 16 0 1 1 35.99 22 Z M 10 88 A 26 28 0 0 1 62 88 Z "
                    + "M 80 28 A 12 12 0 1 1 79.99 28 Z M 64 88 A 16 22 0 0 1 96 88 Z",
        "video": "M 6 28 L 66 28 L 66 72 L 6 72 Z M 70 44 L 94 30 L 94 70 L 70 56 Z",
        "checkmark": "M 8 52 L 18 42 L 38 62 L 82 18 L 92 28 L 38 82 Z",
        "record.circle": "M 50 4 A 46 46 0 1 1 49.99 4 Z M 50 12 A 38 38 0 1 1 49.99 12 Z "
                         + "M 50 26 A 24 24 0 1 1 49.99 26 Z",
        "text.quote": "M 6 18 L 24 18 L 24 38 L 15 52 L 8 52 L 13 38 L 6 38 Z M 34 20 L 94 20 L 94 28 L 34 28 Z "
                      + "M 34 40 L 94 40 L 94 48 L 34 48 Z M 6 62 L 94 62 L 94 70 L 6 70 Z "
                      + "M 6 82 L 62 82 L 62 90 L 6 90 Z",
        "person.wave.2": "M 40 12 A 15 15 0 1 1 39.99 12 Z M 12 88 A 28 28 0 0 1 68 88 Z "
                         + "M 76 26 A 30 30 0 0 1 76 70 L 70 65 A 22 22 0 0 0 70 31 Z "
                         + "M 86 14 A 46 46 0 0 1 86 82 L 80 77 A 38 38 0 0 0 80 19 Z",
        "icloud": "M 26 78 A 17 17 0 0 1 24 44 A 24 24 0 0 1 68 38 A 20 20 0 0 1 78 78 Z",
        "internaldrive": "M 6 30 L 94 30 L 94 72 L 6 72 Z M 14 38 L 86 38 L 86 64 L 14 64 Z "
                         + "M 72 46 A 5 5 0 1 1 71.99 46 Z M 22 48 L 52 48 L 52 54 L 22 54 Z",
        "terminal": "M 6 14 L 94 14 L 94 86 L 6 86 Z M 13 21 L 87 21 L 87 79 L 13 79 Z "
                    + "M 22 36 L 28 30 L 46 48 L 28 66 L 22 60 L 34 48 Z M 50 60 L 76 60 L 76 67 L 50 67 Z",
        "info.circle": "M 50 4 A 46 46 0 1 1 49.99 4 Z M 50 12 A 38 38 0 1 1 49.99 12 Z "
                       + "M 50 23 A 6 6 0 1 1 49.99 23 Z M 44 39 L 56 39 L 56 77 L 44 77 Z",
        "lock.shield": "M 50 4 L 88 18 L 88 46 A 44 50 0 0 1 50 96 A 44 50 0 0 1 12 46 L 12 18 Z "
                       + "M 50 12 L 80 23 L 80 46 A 36 42 0 0 1 50 88 A 36 42 0 0 1 20 46 L 20 23 Z "
                       + "M 36 48 L 64 48 L 64 72 L 36 72 Z "
                       + "M 41 48 L 41 40 A 9 9 0 0 1 59 40 L 59 48 L 54 48 L 54 40 A 4 4 0 0 0 46 40 L 46 48 Z",
        "hand.raised": "M 28 56 L 28 24 A 5 5 0 0 1 38 24 L 38 48 L 40 48 L 40 14 A 5 5 0 0 1 50 14 L 50 48 "
                       + "L 52 48 L 52 18 A 5 5 0 0 1 62 18 L 62 50 L 64 50 L 64 30 A 5 5 0 0 1 74 30 L 74 64 "
                       + "A 28 30 0 0 1 46 94 A 26 26 0 0 1 24 80 L 12 62 A 5 5 0 0 1 20 56 L 28 64 Z",
        "mic.badge.xmark": "M 40 6 A 12 12 0 0 1 52 18 L 52 44 A 12 12 0 0 1 28 44 L 28 18 A 12 12 0 0 1 40 6 Z "
                           + "M 16 42 L 22 42 A 18 18 0 0 0 58 42 L 64 42 A 24 24 0 0 1 43 66 L 43 78 L 52 78 "
                           + "L 52 84 L 28 84 L 28 78 L 37 78 L 37 66 A 24 24 0 0 1 16 42 Z "
                           + "M 78 58 A 18 18 0 1 1 77.99 58 Z "
                           + "M 70 64 L 78 72 L 86 64 L 90 68 L 82 76 L 90 84 L 86 88 L 78 80 L 70 88 L 66 84 "
                           + "L 74 76 L 66 68 Z",
        "icloud.and.arrow.down": "M 26 80 A 17 17 0 0 1 24 46 A 24 24 0 0 1 68 40 A 20 20 0 0 1 78 80 Z "
                                 + "M 45 44 L 55 44 L 55 58 L 64 58 L 50 73 L 36 58 L 45 58 Z",
        "waveform": "M 8 40 L 16 40 L 16 60 L 8 60 Z M 24 24 L 32 24 L 32 76 L 24 76 Z "
                    + "M 40 10 L 48 10 L 48 90 L 40 90 Z M 56 26 L 64 26 L 64 74 L 56 74 Z "
                    + "M 72 38 L 80 38 L 80 62 L 72 62 Z M 88 46 L 94 46 L 94 54 L 88 54 Z",
        "person.text.rectangle": "M 4 16 L 96 16 L 96 84 L 4 84 Z M 12 24 L 88 24 L 88 76 L 12 76 Z "
                                 + "M 32 30 A 9 9 0 1 1 31.99 30 Z M 16 68 A 16 15 0 0 1 48 68 Z "
                                 + "M 56 36 L 82 36 L 82 43 L 56 43 Z M 56 50 L 82 50 L 82 57 L 56 57 Z "
                                 + "M 56 64 L 74 64 L 74 71 L 56 71 Z",
        "waveform.slash": "M 8 40 L 16 40 L 16 60 L 8 60 Z M 24 24 L 32 24 L 32 76 L 24 76 Z "
                          + "M 40 10 L 48 10 L 48 90 L 40 90 Z M 56 26 L 64 26 L 64 74 L 56 74 Z "
                          + "M 72 38 L 80 38 L 80 62 L 72 62 Z M 8 14 L 14 8 L 92 86 L 86 92 Z",
        "waveform.badge.exclamationmark": "M 4 40 L 12 40 L 12 60 L 4 60 Z M 18 24 L 26 24 L 26 76 L 18 76 Z "
                                          + "M 32 8 L 40 8 L 40 92 L 32 92 Z M 46 30 L 54 30 L 54 62 L 46 62 Z "
                                          + "M 76 50 A 22 22 0 1 1 75.99 50 Z M 73 57 L 79 57 L 78.5 75 L 73.5 75 Z "
                                          + "M 76 79 A 3.5 3.5 0 1 1 75.99 79 Z",
        "waveform.badge.checkmark": "M 4 40 L 12 40 L 12 60 L 4 60 Z M 18 24 L 26 24 L 26 76 L 18 76 Z "
                                    + "M 32 8 L 40 8 L 40 92 L 32 92 Z M 46 30 L 54 30 L 54 62 L 46 62 Z "
                                    + "M 76 50 A 22 22 0 1 1 75.99 50 Z M 64 72 L 68 68 L 73 73 L 84 62 L 88 66 L 73 81 Z",
        "trash": "M 38 8 L 62 8 L 62 18 L 56 18 L 56 13 L 44 13 L 44 18 L 38 18 Z M 14 18 L 86 18 L 86 26 L 14 26 Z "
                 + "M 20 30 L 80 30 L 74 94 L 26 94 Z M 34 40 L 40 40 L 40 84 L 34 84 Z "
                 + "M 47 40 L 53 40 L 53 84 L 47 84 Z M 60 40 L 66 40 L 66 84 L 60 84 Z",
        "textformat.size.smaller": "M 46 34 L 54 34 L 72 84 L 64 84 L 59 70 L 41 70 L 36 84 L 28 84 Z M 43 63 L 57 63 L 50 43 Z",
        "textformat.size.larger": "M 44 8 L 56 8 L 90 94 L 78 94 L 69 70 L 31 70 L 22 94 L 10 94 Z "
                                  + "M 35 59 L 65 59 L 50 20 Z",
        "square.and.arrow.up": "M 50 4 L 70 24 L 64 30 L 54 20 L 54 64 L 46 64 L 46 20 L 36 30 L 30 24 Z "
                               + "M 18 40 L 38 40 L 38 48 L 26 48 L 26 86 L 74 86 L 74 48 L 62 48 L 62 40 "
                               + "L 82 40 L 82 94 L 18 94 Z",
        "ellipsis": "M 18 42 A 8 8 0 1 1 17.99 42 Z M 50 42 A 8 8 0 1 1 49.99 42 Z "
                    + "M 82 42 A 8 8 0 1 1 81.99 42 Z",
        "laptopcomputer": "M 18 18 L 82 18 L 82 66 L 18 66 Z M 23 23 L 77 23 L 77 61 L 23 61 Z "
                          + "M 6 70 L 94 70 L 90 78 L 10 78 Z",
        "iphone": "M 32 6 L 68 6 A 8 8 0 0 1 76 14 L 76 86 A 8 8 0 0 1 68 94 L 32 94 A 8 8 0 0 1 24 86 "
                  + "L 24 14 A 8 8 0 0 1 32 6 Z M 29 15 L 71 15 L 71 85 L 29 85 Z",
        "cursorarrow": "M 30 10 L 30 82 L 47 66 L 58 90 L 67 86 L 56 62 L 78 62 Z",
        "doc.questionmark": "M 20 4 L 62 4 L 84 26 L 84 96 L 20 96 Z M 28 12 L 56 12 L 56 32 L 76 32 L 76 88 L 28 88 Z "
                            + "M 41 44 A 11 11 0 1 1 59.8 51.8 L 55 56.6 L 55 64 L 49 64 L 49 54 L 55.5 47.5 "
                            + "A 5 5 0 1 0 47 44 Z M 52 70 A 4 4 0 1 1 51.99 70 Z",
        "key": "M 28 30 A 20 20 0 1 1 27.99 30 Z M 28 40 A 10 10 0 1 0 28.01 40 Z "
               + "M 48 46 L 94 46 L 94 54 L 88 54 L 88 68 L 80 68 L 80 54 L 72 54 L 72 64 L 64 64 L 64 54 "
               + "L 48 54 Z",
        "key.fill": "M 28 28 A 22 22 0 1 1 27.99 28 Z M 22 44 A 6 6 0 1 0 22.01 44 Z "
                    + "M 49 44 L 94 44 L 94 56 L 88 56 L 88 70 L 78 70 L 78 56 L 72 56 L 72 66 L 62 66 L 62 56 "
                    + "L 49 56 Z",
        "doc.on.doc": "M 34 6 L 82 6 L 82 70 L 74 70 L 74 14 L 34 14 Z "
                      + "M 18 26 L 64 26 L 64 94 L 18 94 Z M 26 34 L 56 34 L 56 86 L 26 86 Z",
        "square.and.arrow.down": "M 46 4 L 54 4 L 54 52 L 64 42 L 70 48 L 50 68 L 30 48 L 36 42 L 46 52 Z "
                                 + "M 18 40 L 38 40 L 38 48 L 26 48 L 26 86 L 74 86 L 74 48 L 62 48 L 62 40 "
                                 + "L 82 40 L 82 94 L 18 94 Z"
    })
    readonly property bool isKnown: outlines[name] !== undefined

    implicitWidth: pointSize
    implicitHeight: pointSize
    Accessible.ignored: true

    FilledOutline {
        anchors.centerIn: parent
        width: Math.min(root.width, root.height)
        height: width
        visible: root.isKnown
        outline: root.isKnown ? root.outlines[root.name] : ""
        color: root.color
        evenOdd: true
        viewSize: 100
    }
}
