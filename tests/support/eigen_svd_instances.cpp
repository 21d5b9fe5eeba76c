// The one instance of each decomposition that eigen_svd_instances.h declares.
#include "tests/support/eigen_svd_instances.h"

template class Eigen::JacobiSVD<Eigen::Matrix<double, 2, 3>>;
template class Eigen::JacobiSVD<Eigen::Matrix<float, 2, 3>>;
