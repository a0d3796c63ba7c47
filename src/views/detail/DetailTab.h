#pragma once

/// The two tabs of the item view, in the order of its picker.
enum class DetailTab { summary, transcript };
