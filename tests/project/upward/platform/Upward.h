#pragma once
// Qt below gui/: the layer check must refuse it.
#include <QWidget>
#include <vector>
