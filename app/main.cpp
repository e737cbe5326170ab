#include "app/run.hpp"

int main() {
    rovu::run();
}
