// Message table, language and banner.
#pragma once
