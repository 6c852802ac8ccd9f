// The paragraph value's meta-object, for QML.
#include "Corvanel/Reader/AttributedParagraph.h"
