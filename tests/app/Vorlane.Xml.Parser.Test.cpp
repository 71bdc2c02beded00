#include "Vorlane.Xml.Parser.h"
