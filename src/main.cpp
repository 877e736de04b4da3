#include "platform/signals.h"

int main() {
  sw::platform::installSignalHandlers();
  return 0;
}
