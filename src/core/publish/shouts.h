#pragma once

#include "model/controller_context.h"

namespace groovra {

// Shout-outs sent from the live page, shown on the overlay in turn.
class Shouts {
public:
    explicit Shouts(ControllerContext context) : context(std::move(context)) {}
    virtual ~Shouts() = default;

    // Polls for new shout-outs and shows the next one when its turn has come.
    virtual void tick() {}

protected:
    ControllerContext context;
};

}  // namespace groovra
