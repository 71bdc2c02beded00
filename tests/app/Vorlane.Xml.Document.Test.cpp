#include "Vorlane.Xml.Document.h"
