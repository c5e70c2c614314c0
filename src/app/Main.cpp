#include "app/OmbrexApplication.h"

START_JUCE_APPLICATION (OmbrexApplication)
