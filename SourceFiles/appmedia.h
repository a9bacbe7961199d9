#pragma once

namespace App {

// Starts decoding the sprite sheet of the styles in effect on a thread of its own; initMedia takes it.
void startSpriteDecode();

} // namespace App
