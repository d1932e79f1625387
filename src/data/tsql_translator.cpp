#include "data/tsql_translator.h"
